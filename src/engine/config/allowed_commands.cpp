/*
 * Checks and builds the `allow` entries a headless agent may run. is_allowed_command validates an
 * entry taken from the configuration, and merged_commands appends the entries of one list that
 * another lacks while keeping the order. allow_entry_for turns a command line the agent ran into
 * an entry: it refuses any shell metacharacter, splits the rest on blanks with words_of, and keeps
 * the program word plus at most one more word that names a command.
 */
#include "engine/config/allowed_commands.h"

#include <algorithm>

#include "base/text.h"

namespace vantorel::engine {
namespace {

bool is_entry_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("._/:+=@-").find(c) != std::string_view::npos;
}

// Splits on spaces and tabs only, so empty words never appear; the views point into `text`, which
// must outlive the result.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    const std::size_t end = std::min(text.find_first_of(" \t"), text.size());
    words.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return words;
}

// A word that names what to run rather than what to run it on.
bool is_command_word(std::string_view word) {
  return !word.empty() && std::ranges::all_of(word, is_entry_character) && !word.starts_with('-') &&
         word.find_first_of("/=:") == std::string_view::npos &&
         !std::ranges::all_of(word, [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

bool is_allowed_command(std::string_view entry) {
  // Refusing leading, trailing and doubled spaces is what makes the words of an entry separated by
  // single spaces.
  if (entry.empty() || entry.starts_with('-') || entry.starts_with(' ') || entry.ends_with(' ') ||
      entry.find("  ") != std::string_view::npos)
    return false;
  return std::ranges::all_of(entry, [](char c) { return c == ' ' || is_entry_character(c); });
}

std::vector<std::string> merged_commands(std::vector<std::string> first, const std::vector<std::string>& more) {
  for (const std::string& command : more)
    if (std::ranges::find(first, command) == first.end()) first.push_back(command);
  return first;
}

std::optional<std::string> allow_entry_for(std::string_view command) {
  const std::string_view text = trim(command);
  // Any of these characters means a pipe, list, redirection, substitution, quote, escape or
  // wildcard, so the command is not one simple command.
  if (text.empty() || text.find_first_of("|&;<>()`$\"'\\*?\n") != std::string_view::npos) return std::nullopt;
  std::string entry;
  for (std::string_view word : words_of(text)) {
    // The program itself may be a path ("./run-tests", "scripts/test"), not an assignment.
    const bool program = entry.empty() && std::ranges::all_of(word, is_entry_character) && !word.starts_with('-') &&
                         word.find('=') == std::string_view::npos;
    // Example "pytest -q tests": "pytest" passes as the program, "-q" fails both tests, giving
    // "pytest". With "FOO=1 make" the first word holds "=", so the entry stays empty.
    if (!program && !is_command_word(word)) break;
    if (!entry.empty()) entry += ' ';
    entry += word;
    if (entry.find(' ') != std::string::npos) break;  // two words at most
  }
  if (entry.empty()) return std::nullopt;
  return entry;
}

}  // namespace vantorel::engine
