// The rules of one .gitignore file at a repository root, answering as
// `git check-ignore --no-index` does for that file alone (no nested .gitignore files,
// no global excludes, no info/exclude). Nothing here fails: unreadable input ignores
// nothing and a malformed pattern matches nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/prompt/wildcard.h"

namespace vantorel::engine {

class GitignoreMatcher {
 public:
  // Rules of the text of one .gitignore file at the repository root.
  static GitignoreMatcher parse(std::string_view text);

  // The rules of `file` (normally {root}/.gitignore); a missing or unreadable file gives
  // a matcher that ignores nothing.
  static GitignoreMatcher from_file(const std::filesystem::path& file);

  // Whether `relative_path` (relative to the root, '/'-separated, no leading "./") is
  // ignored when it is a file (is_directory false) or a directory, including through any
  // of its parent directories. The empty path is never ignored.
  bool is_ignored(std::string_view relative_path, bool is_directory) const;

 private:
  struct Rule {
    bool negated;                // "!pattern": a match re-includes
    bool directory_only;         // "pattern/": matches directories only
    bool anchored;               // a '/' at the start or middle: matched against the whole path,
                                 // otherwise against the last component at any depth
    std::string literal_prefix;  // the text before the first wildcard or escape
    WildcardPattern rest;        // the pattern after `literal_prefix`
  };

  // The rule of one line of the file; nothing for a blank line, a comment, or a line
  // whose pattern is empty.
  static std::optional<Rule> parse_line(std::string_view line);

  static bool rule_matches(const Rule& rule, std::string_view path, bool is_directory);

  // Whether the last rule that matches `path` itself (not its parents) excludes it.
  bool excluded_by_last_match(std::string_view path, bool is_directory) const;

  std::vector<Rule> rules_;
};

}  // namespace vantorel::engine
