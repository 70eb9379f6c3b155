#include "engine/prompt/gitignore.h"

#include <algorithm>
#include <utility>

#include "base/files.h"

namespace vantorel::engine {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// `line` without its trailing spaces, except one that a backslash escapes: "a\ " keeps
// its space, while in "a\\ " the backslash escapes the other backslash and the space
// goes. Tabs stay, as in git.
std::string_view without_trailing_spaces(std::string_view line) {
  std::size_t end = 0;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (line[at] == '\\') {
      at = std::min(at + 1, line.size() - 1);
      end = at + 1;
    } else if (line[at] != ' ') {
      end = at + 1;
    }
  }
  return line.substr(0, end);
}

std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

GitignoreMatcher GitignoreMatcher::parse(std::string_view text) {
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  GitignoreMatcher matcher;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    // Git drops one carriage return at the end of every line, the last line included,
    // so files with CRLF line endings work.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto rule = parse_line(line)) matcher.rules_.push_back(std::move(*rule));
  }
  return matcher;
}

GitignoreMatcher GitignoreMatcher::from_file(const std::filesystem::path& file) {
  const auto text = read_file(file);
  return text ? parse(*text) : GitignoreMatcher{};
}

std::optional<GitignoreMatcher::Rule> GitignoreMatcher::parse_line(std::string_view line) {
  // Only an unescaped '#' in the first column starts a comment; "\#" reaches the
  // wildcard engine, which reads it as a literal '#' (likewise "\!" below).
  if (line.starts_with('#')) return std::nullopt;
  std::string_view pattern = without_trailing_spaces(line);
  Rule rule{};
  rule.negated = pattern.starts_with('!');
  if (rule.negated) pattern.remove_prefix(1);
  rule.directory_only = pattern.ends_with('/');
  if (rule.directory_only) pattern.remove_suffix(1);
  if (pattern.empty()) return std::nullopt;
  rule.anchored = pattern.find('/') != std::string_view::npos;
  if (pattern.starts_with('/')) pattern.remove_prefix(1);
  const std::size_t wildcard = std::min(pattern.find_first_of("*?[\\"), pattern.size());
  rule.literal_prefix = pattern.substr(0, wildcard);
  // The wildcard engine sees only what follows the prefix, so its start counts as a
  // component boundary: "a**/b" lets "**/" cross directories as git does.
  rule.rest = WildcardPattern::compile(pattern.substr(wildcard));
  return rule;
}

bool GitignoreMatcher::rule_matches(const Rule& rule, std::string_view path, bool is_directory) {
  if (rule.directory_only && !is_directory) return false;
  const std::string_view subject = rule.anchored ? path : last_component(path);
  if (!subject.starts_with(rule.literal_prefix)) return false;
  return rule.rest.matches(subject.substr(rule.literal_prefix.size()));
}

bool GitignoreMatcher::excluded_by_last_match(std::string_view path, bool is_directory) const {
  for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule)
    if (rule_matches(*rule, path, is_directory)) return !rule->negated;
  return false;
}

bool GitignoreMatcher::is_ignored(std::string_view relative_path, bool is_directory) const {
  if (rules_.empty() || relative_path.empty()) return false;
  // Git never looks inside an excluded directory, so everything below one stays
  // excluded whatever later rules say about it: the shallowest excluded parent decides.
  for (std::size_t slash = relative_path.find('/'); slash != std::string_view::npos;
       slash = relative_path.find('/', slash + 1))
    if (excluded_by_last_match(relative_path.substr(0, slash), true)) return true;
  return excluded_by_last_match(relative_path, is_directory);
}

}  // namespace vantorel::engine
