// Diffs without noise: lock files and the configuration's `exclude` patterns left out of
// every diff a prompt or a message is written from, and a diff over its budget cut the way
// a reader would want it: every file's stat line, then the largest hunks that fit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/prompt/wildcard.h"

namespace vantorel::engine {

// Files that change with every dependency update and say nothing a reviewer reads.
inline constexpr std::string_view lock_files[] = {
    "package-lock.json", "yarn.lock", "pnpm-lock.yaml", "Cargo.lock",   "poetry.lock",
    "uv.lock",           "go.sum",    "composer.lock",  "Gemfile.lock",
};

// The patterns left out of diffs: the lock files, then `exclude` (gitignore-like: a
// pattern without "/" matches at any depth, one ending in "/" a folder and what is in it).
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

// `diff` (unified, as git or gh prints it) without the sections of files that match the
// patterns.
std::string without_excluded_files(std::string_view diff, const ExcludedPaths& excluded);
std::string without_excluded_files(std::string_view diff, const std::vector<std::string>& patterns);

// `diff` when it counts at most `token_budget` tokens; otherwise a line saying it was cut,
// every file's stat line (path, lines added and removed), and then, in the files' order,
// the largest hunks that fit the budget together with their files' headers.
std::string fit_diff(std::string_view diff, std::uint64_t token_budget);

}  // namespace vantorel::engine
