/*
 * Builds fresh branch names by replacing the placeholders of a schema. The user part comes from
 * git's user.name, then the USER variable, then "user"; the timestamp and date come from the local
 * clock; the words are one pick from each of two fixed lists, drawn with a per-thread generator.
 * Every part that comes from a name goes through clean_name_part.
 */
#include "engine/config/branch_names.h"

#include <array>
#include <cstdlib>
#include <ctime>
#include <random>

#include "base/process.h"
#include "base/result.h"
#include "base/text.h"

namespace vantorel::engine {
namespace {

constexpr std::array<std::string_view, 34> nature_words = {
    "aurora", "cascade", "crystal", "drift", "echo", "ember", "fern",  "flume", "frost", "glade",  "grove", "haze",
    "ivy",    "jade",    "luna",    "mist",  "nova", "opal",  "petal", "prism", "rain",  "ripple", "sage",  "shade",
    "spark",  "star",    "stone",   "storm", "tide", "vale",  "wave",  "wisp",  "wren",  "zephyr"};

constexpr std::array<std::string_view, 26> music_words = {
    "allegro", "aria",    "ballad", "cadence", "canon", "chord",  "coda",  "duet", "forte",
    "fugue",   "harmony", "hymn",   "lilt",    "lyric", "melody", "motif", "opus", "prelude",
    "refrain", "rondo",   "sonata", "tempo",   "trill", "tune",   "verse", "waltz"};

// One generator per thread, seeded once from random_device, so draws on different threads never
// share engine state.
std::mt19937_64& generator() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return engine;
}

template <std::size_t N>
std::string_view draw(const std::array<std::string_view, N>& words) {
  // The range is inclusive, so every index from 0 to N-1 can be drawn, each equally.
  std::uniform_int_distribution<std::size_t> pick(0, N - 1);
  return words[pick(generator())];
}

std::string local_time(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buffer[64];
  // strftime gives 0 when the result does not fit, which yields an empty string; "%Y%m%d_%H%M"
  // needs 13 characters, well inside the 64.
  const std::size_t size = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, size);
}

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  // The search resumes after the inserted value, so a value that itself contains the placeholder
  // is not replaced again and the loop ends.
  for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

// The git user name, else USER, else "user", cleaned.
std::expected<std::string, SystemError> user_part(const std::string& repo) {
  auto output = run_captured_process(Command{.program = "git"}.in(repo).args({"config", "user.name"}));
  // Only a failure to start git is an error; git exiting with an error, as when user.name is
  // unset, falls through to USER.
  if (!output) return std::unexpected(output.error());
  const std::string name = lossy_utf8(output->stdout_bytes);
  if (output->status.success() && !trim(name).empty()) return clean_name_part(trim(name));
  const char* user = std::getenv("USER");
  // A USER that is not valid UTF-8 is skipped in favour of the literal "user".
  if (user != nullptr && is_valid_utf8(user)) return clean_name_part(user);
  return clean_name_part("user");
}

}  // namespace

std::string clean_name_part(std::string_view text) {
  std::string cleaned;
  bool dropping = false;
  for (const char raw : text) {
    char c = raw;
    // Only ASCII capitals are lowered; every byte of a multi-byte character fails `keep` and is
    // dropped.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (keep) {
      cleaned += c;
      dropping = false;
    } else if (!dropping) {
      // Each dropped run (a multi-byte character is one run of bytes) leaves one "-".
      cleaned += '-';
      dropping = true;
    }
  }
  // Example "My Feature!": the loop gives "my-feature-", and trimming the dashes at both ends
  // leaves "my-feature"; input of dropped characters only, such as "!!", leaves no non-dash and
  // gives "user".
  const std::size_t first = cleaned.find_first_not_of('-');
  if (first == std::string::npos) return "user";
  cleaned = cleaned.substr(first, cleaned.find_last_not_of('-') - first + 1);
  // A "-" the input already held is kept by the loop, so "a -b" becomes "a--b" above; this pass
  // reduces it to "a-b".
  std::string collapsed;
  for (const char c : cleaned)
    if (c != '-' || !collapsed.ends_with('-')) collapsed += c;
  return collapsed.empty() ? "user" : collapsed;
}

std::string random_branch_words() { return std::string(draw(nature_words)) + "-" + std::string(draw(music_words)); }

std::expected<std::string, SystemError> generate_branch_name(std::string_view name,
                                                             const std::optional<BranchNameConfig>& config,
                                                             const std::string& repo) {
  const std::string schema = config ? config->schema : default_branch_schema;
  // Only a schema of exactly "{name}" skips git and the clock; any other schema asks git even when
  // it has no {user}.
  if (schema == "{name}") return clean_name_part(name);
  const std::string user = VR_TRY(user_part(repo));
  const std::string timestamp = local_time("%Y%m%d_%H%M");
  const std::string date = local_time("%Y%m%d");
  const std::string words = random_branch_words();
  std::string branch = schema;
  replace_all(branch, "{name}", clean_name_part(name));
  replace_all(branch, "{user}", user);
  replace_all(branch, "{timestamp}", timestamp);
  replace_all(branch, "{ts}", timestamp);
  replace_all(branch, "{date}", date);
  replace_all(branch, "{words}", words);
  return branch;
}

}  // namespace vantorel::engine
