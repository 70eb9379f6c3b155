// Diffs without noise: lock files and the configuration's `exclude` patterns left out of
// every diff a prompt or a message is written from, and a diff over its budget cut the way
// a reader would want it: every file's stat line, then the largest hunks that fit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/prompt/wildcard.h"

namespace vantorel::engine {

// Files that change with every dependency update and say nothing a reviewer reads.
inline constexpr std::string_view lock_files[] = {
    "package-lock.json", "yarn.lock", "pnpm-lock.yaml", "Cargo.lock",   "poetry.lock",
    "uv.lock",           "go.sum",    "composer.lock",  "Gemfile.lock",
};

// Options of every diff read for a prompt or a message, so that what it says does not
// depend on how the user likes diffs shown (color.ui=always, an external diff tool,
// diff.mnemonicPrefix or diff.noprefix): each file's section begins "diff --git a/X b/Y".
inline constexpr std::string_view diff_options[] = {"--no-color", "--no-ext-diff", "--src-prefix=a/",
                                                    "--dst-prefix=b/"};
// Given to git before the command: names beyond ASCII as they are, not in octal escapes
// (git still quotes names holding a tab, a newline, a quote or a backslash).
inline constexpr std::string_view real_names_option[] = {"-c", "core.quotePath=false"};

// The configuration's `exclude` patterns (gitignore-like: a pattern without "/" matches at
// any depth, one ending in "/" a folder and what is in it), blank ones dropped.
std::vector<std::string> configured_patterns(const std::vector<std::string>& exclude);

// The patterns left out of diffs: the lock files, then configured_patterns(exclude).
std::vector<std::string> excluded_patterns(const std::vector<std::string>& exclude);

// git pathspecs for those patterns, to follow "--" on a git diff: "." and one
// ":(exclude,glob)..." per pattern.
std::vector<std::string> diff_pathspecs(const std::vector<std::string>& patterns);

// The patterns compiled once, to test many paths against them.
class ExcludedPaths {
 public:
  explicit ExcludedPaths(const std::vector<std::string>& patterns);
  // Whether `path` (relative, '/'-separated) matches one of the patterns.
  bool contains(std::string_view path) const;

 private:
  std::vector<WildcardPattern> matchers_;
};

// A name as git quotes it ("caf\303\251\tx.txt", with the quotes), from the opening quote
// of `text` on: the name's bytes and the length of its quoted form. Absent when `text` does
// not begin with a whole quoted name.
std::optional<std::pair<std::string, std::size_t>> unquote_c_style(std::string_view text);

// The paths a file's section of a unified diff names, read from its header (the lines
// before its first hunk) as git writes it with the prefixes a/ and b/: the path of a
// changed, added or deleted file, the old and the new path of a renamed or copied one.
// Quoted names are unquoted. Empty when the header names no path.
std::vector<std::string> paths_of_file_header(std::string_view header);

// `diff` (unified, as git or gh prints it, with the prefixes a/ and b/) without the
// sections of files one of whose paths matches the patterns.
std::string without_excluded_files(std::string_view diff, const ExcludedPaths& excluded);
std::string without_excluded_files(std::string_view diff, const std::vector<std::string>& patterns);

// `diff` when it counts at most `token_budget` tokens; otherwise a line saying it was cut,
// every file's stat line (path, lines added and removed), and then, in the files' order,
// the largest hunks that fit the budget together with their files' headers.
std::string fit_diff(std::string_view diff, std::uint64_t token_budget);

}  // namespace vantorel::engine
