/*
 * Keeps the per-user trust record of repository configuration files and judges one file against
 * it. repository_trust hashes the content and reads the record only when the file sets gated keys.
 * trust_repository_file and revoke_trust rewrite the record through open_record and
 * write_trust_record. Entries are keyed by trusted_repository's name, so a linked worktree shares
 * its main checkout's entry.
 */
#include "engine/config/trust.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/git_folders.h"
#include "base/result.h"
#include "base/text.h"
#include "engine/config/config.h"

namespace vantorel::engine {
namespace {

// The record is a few hundred bytes per repository; anything this large is not one.
constexpr std::uint64_t record_size_limit = 16 << 20;

std::filesystem::path config_path(const std::filesystem::path& root) { return root / ".vr" / "config.yaml"; }

std::filesystem::path canonical_or_given(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(path, error);
  return error ? path : resolved;
}

std::string now_utc() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char buffer[32];
  // strftime returns 0 when the text does not fit, but this format needs 20 characters, well under
  // the buffer's 32.
  const std::size_t size = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(buffer, size);
}

std::unexpected<EngineError> not_a_record(const std::filesystem::path& path, std::string_view why) {
  return std::unexpected(EngineError::message(path.string() + ": not a trust record (" + std::string(why) + ")"));
}

const std::string* text_member(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  // Null when the member is missing or is not a string, so read_trust_record refuses a wrongly
  // typed entry the same way as an absent one.
  return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

std::expected<void, EngineError> write_trust_record(const std::filesystem::path& home,
                                                    const std::vector<TrustEntry>& entries) {
  nlohmann::json repositories = nlohmann::json::array();
  for (const TrustEntry& entry : entries)
    repositories.push_back({{"path", entry.repository}, {"sha256", entry.sha256}, {"trusted_at", entry.trusted_at}});
  const nlohmann::json record = {{"repositories", std::move(repositories)}};
  const std::filesystem::path path = trust_record_path(home);
  auto written =
      write_file_atomically(path, record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  if (!written) return std::unexpected(EngineError::message(path.string() + ": " + written.error().message));
  return {};
}

// The record with the repository of `root` named, for a change of its entry.
struct RecordChange {
  std::filesystem::path home;
  std::string repository;
  std::vector<TrustEntry> entries;
};

std::expected<RecordChange, EngineError> open_record(const std::optional<std::filesystem::path>& home,
                                                     const std::filesystem::path& root) {
  if (!home) return std::unexpected(EngineError::message("no home directory to keep the trust record in"));
  std::string repository = trusted_repository(root).string();
  // The record is JSON, whose texts are UTF-8: another path could not be named exactly.
  if (!is_valid_utf8(repository))
    return std::unexpected(EngineError::message("cannot record trust for " + repository + ": the path is not UTF-8"));
  // A record that exists but cannot be read or parsed fails here, so a change never replaces it
  // with a list missing its other entries.
  std::vector<TrustEntry> entries = VR_TRY(read_trust_record(*home));
  return RecordChange{*home, std::move(repository), std::move(entries)};
}

}  // namespace

bool is_gated_key(std::string_view key) {
  // An exact, case-sensitive match against the seven names of gated_keys.
  return std::ranges::any_of(gated_keys, [&](const GatedKey& gated) { return gated.name == key; });
}

const char* trust_state_name(TrustState state) {
  switch (state) {
    case TrustState::not_needed: return "not_needed";
    case TrustState::trusted: return "trusted";
    case TrustState::untrusted: return "untrusted";
    case TrustState::changed: return "changed";
  }
  return "not_needed";
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // Only an allocation failure inside libcrypto makes this fail; an empty hash then
  // matches no record entry, so nothing is trusted.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    // Writes the high nibble, then the low one: a byte 0xa5 gives "a5", and a 32-byte digest makes
    // 64 characters.
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 0xf];
  }
  return text;
}

std::filesystem::path trusted_repository(const std::filesystem::path& root) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(root, error);
  // absolute and lexically_normal drop . and .. segments before canonical resolves links; if
  // either step fails, the less resolved path is used.
  const std::filesystem::path folder = canonical_or_given((error ? root : absolute).lexically_normal());
  // A linked worktree belongs to the main repository its `commondir` leads to; any other
  // checkout (a submodule, a separate git folder included) is a repository of its own.
  const std::optional<GitFolders> folders = git_folders(folder);
  // When git_folders finds no git folder, or the checkout's own git folder is its common one, the
  // repository is the folder itself.
  if (!folders || folders->own == folders->common) return folder;
  // A bare repository has no main checkout: the repository is its folder.
  const std::filesystem::path& common = folders->common;
  // A common folder at /src/app/.git gives /src/app, while a bare repository's common folder is
  // returned unchanged.
  return common.filename() == ".git" ? common.parent_path() : common;
}

std::filesystem::path trust_record_path(const std::filesystem::path& home) { return home / ".vr" / "trusted.json"; }

std::expected<std::vector<TrustEntry>, EngineError> read_trust_record(const std::filesystem::path& home) {
  const std::filesystem::path path = trust_record_path(home);
  // A missing record is an empty list, not an error, so the first trust creates it.
  if (!path_exists(path)) return std::vector<TrustEntry>{};
  auto content = read_file_limited(path, record_size_limit);
  if (!content) return std::unexpected(EngineError::message(path.string() + ": " + content.error().message));
  const nlohmann::json record = nlohmann::json::parse(*content, nullptr, false);
  if (record.is_discarded()) return not_a_record(path, "not valid JSON");
  const auto repositories = record.is_object() ? record.find("repositories") : record.end();
  if (!record.is_object() || repositories == record.end() || !repositories->is_array())
    return not_a_record(path, "no list of repositories");
  std::vector<TrustEntry> entries;
  for (const nlohmann::json& item : *repositories) {
    const std::string* repository = item.is_object() ? text_member(item, "path") : nullptr;
    const std::string* sha256 = item.is_object() ? text_member(item, "sha256") : nullptr;
    const std::string* trusted_at = item.is_object() ? text_member(item, "trusted_at") : nullptr;
    // A single malformed entry fails the whole record rather than being skipped, and every later
    // trust or revoke fails with it.
    if (!repository || !sha256 || !trusted_at) return not_a_record(path, "an entry without path, sha256 or trusted_at");
    entries.push_back(TrustEntry{*repository, *sha256, *trusted_at});
  }
  return entries;
}

RepositoryTrust repository_trust(const std::optional<std::filesystem::path>& home, const std::filesystem::path& root,
                                 std::string_view content, std::vector<GatedSetting> gated) {
  // The hash and the repository name are set before the gated check, so they are filled even when
  // the state stays not_needed.
  RepositoryTrust trust{.gated = std::move(gated), .sha256 = sha256_hex(content)};
  trust.repository = trusted_repository(root).string();
  if (trust.gated.empty()) return trust;
  // From here on the default is untrusted, so each early return below leaves nothing trusted.
  trust.state = TrustState::untrusted;
  if (!home) {
    trust.record_error = "no home directory, so no trust record";
    return trust;
  }
  auto entries = read_trust_record(*home);
  if (!entries) {
    trust.record_error = entries.error().display();
    return trust;
  }
  for (const TrustEntry& entry : *entries)
    if (entry.repository == trust.repository)
      trust.state = !trust.sha256.empty() && entry.sha256 == trust.sha256 ? TrustState::trusted : TrustState::changed;
  return trust;
}

std::expected<TrustEntry, EngineError> trust_repository_file(const std::optional<std::filesystem::path>& home,
                                                             const std::filesystem::path& root,
                                                             std::string_view sha256) {
  const std::filesystem::path file = config_path(root);
  auto content = read_file_limited(file, config_size_limit);
  if (!content) return std::unexpected(EngineError::message(file.string() + ": " + content.error().message));
  // The file is read and hashed again, so content that changed after it was shown is refused; the
  // hash recorded is the one the caller passed.
  if (sha256_hex(*content) != sha256)
    return std::unexpected(EngineError::message(file.string() + " changed since it was shown; nothing was trusted"));
  RecordChange record = VR_TRY(open_record(home, root));
  // Every earlier entry for the repository is removed first, so it ends with exactly one.
  std::erase_if(record.entries, [&](const TrustEntry& entry) { return entry.repository == record.repository; });
  TrustEntry entry{record.repository, std::string(sha256), now_utc()};
  record.entries.push_back(entry);
  VR_TRY(write_trust_record(record.home, record.entries));
  return entry;
}

std::expected<bool, EngineError> revoke_trust(const std::optional<std::filesystem::path>& home,
                                              const std::filesystem::path& root) {
  RecordChange record = VR_TRY(open_record(home, root));
  const std::size_t removed =
      std::erase_if(record.entries, [&](const TrustEntry& entry) { return entry.repository == record.repository; });
  // With nothing to remove, the record is left as it is and not rewritten.
  if (removed == 0) return false;
  VR_TRY(write_trust_record(record.home, record.entries));
  return true;
}

}  // namespace vantorel::engine
