// The branch diff against the default branch, in one of three size tiers: the full
// unified diff when it is small, git's diffstat when it is not, nothing on the main
// branch or when nothing changed.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command.h"
#include "base/system_error.h"
#include "engine/prompt/components.h"

namespace vantorel::engine {

inline constexpr std::uint64_t diff_file_limit = 20;
inline constexpr std::uint64_t diff_line_limit = 800;
inline constexpr std::uint64_t diff_token_limit = 14999;

struct DiffContext {
  std::optional<std::string> diff;
  DiffTier tier = DiffTier::None;
  std::uint64_t changed_file_count = 0;
  bool no_base = false;  // on a branch, but the repository knows no default branch of origin
};

// The branch diff: `git diff` of HEAD against where it left origin's `base`
// (refs/remotes/origin/<base>...HEAD) in `repo_root`, read the same whatever the user's
// diff settings and without the files that match `excluded` (diff_noise.h); `options`
// (--stat) come before the range. Prompts take it in tiers (gather_diff), pull-request
// messages whole: both read it through this one command.
Command branch_diff_command(const std::string& repo_root, std::string_view base,
                            const std::vector<std::string>& excluded,
                            std::initializer_list<std::string_view> options = {});

// Runs git in `repo_root`, leaving out the files that match `excluded` (diff_noise.h),
// against origin's default branch as the repository knows it (local_default_branch); what
// `known` holds of the branch and that default branch is not asked again. Fails only when
// git cannot be started; git's own failures (no repository, no origin) give a smaller tier.
[[nodiscard]] std::expected<DiffContext, SystemError> gather_diff(
    const std::string& repo_root, const std::vector<std::string>& excluded,
    const std::optional<KnownBranch>& known = std::nullopt);

// What is not committed yet: the staged and unstaged diff against HEAD, and the untracked
// files (ignored ones not).
struct WorkingChanges {
  std::string diff;
  std::vector<std::string> untracked;
};

// The working changes of `repo_root`, leaving out the files that match `patterns`
// (excluded_patterns); absent when there is nothing. Fails only when git cannot be started.
[[nodiscard]] std::expected<std::optional<WorkingChanges>, SystemError> gather_working_changes(
    const std::string& repo_root, const std::vector<std::string>& patterns);

// The prompt's text of working changes: the diff, then "Untracked files:" and a line
// "- {name}" for each.
std::string working_changes_text(const WorkingChanges& changes);

// `changes` fitted to `token_budget` tokens (0: no budget) as a branch diff is (fit_diff:
// every file's stat line, then the largest hunks that fit), the untracked names cut to
// what fits beside it, with a line saying how many more there are. Notes what was left
// out in `left_out`, each note ending with `over` ("over budgets.diff 500").
std::string fit_working_changes(WorkingChanges changes, std::uint64_t token_budget, std::string_view over,
                                std::vector<std::string>& left_out);

// Insertions plus deletions of a `git diff --shortstat` line: every number but the first.
std::uint64_t changed_line_count(std::string_view shortstat);

}  // namespace vantorel::engine
