// Read-only questions asked of a repository or worktree. Paths are texts, passed to git
// as given. Worktrees live beside the main checkout: /src/app's worktree named
// "feature/x" is /src/app.feature-x.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ops/errors.h"

namespace vantorel::ops {

struct WorktreeEntry {
  std::string path;
  std::optional<std::string> branch;  // short name; absent when detached
  std::optional<std::string> parent;  // last segment of the branch's upstream, unless it is the default branch
};

// --- primitives (GitError) ---

// Whether `git status --porcelain` prints nothing (untracked files count as changes).
[[nodiscard]] std::expected<bool, GitError> is_clean(const std::string& repo);

// What `git rev-parse <ref>` prints, trimmed.
[[nodiscard]] std::expected<std::string, GitError> rev_parse(const std::string& repo, const std::string& ref);

// The checked-out branch; absent on a detached HEAD (or whenever git says no).
[[nodiscard]] std::expected<std::optional<std::string>, GitError> current_branch(const std::string& repo);

// origin's default branch, "main" when unknown; fails only when git cannot start.
[[nodiscard]] std::expected<std::string, GitError> get_default_branch(const std::string& repo);

// The main checkout of the repository `repo` belongs to (the parent of its common git folder).
[[nodiscard]] std::expected<std::string, GitError> main_checkout_root(const std::string& repo);

// The operation git stopped in the middle of in this worktree ("rebase", "merge",
// "cherry-pick", "revert", "bisect" or "am"), absent when there is none.
[[nodiscard]] std::expected<std::optional<std::string>, GitError> operation_in_progress(const std::string& worktree);

// The paths git lists as unmerged (conflicted) in the index, in its order.
[[nodiscard]] std::expected<std::vector<std::string>, GitError> unmerged_paths(const std::string& worktree);

// Whether `ancestor` is reachable from `descendant`; fails when git cannot tell (an
// unknown commit).
[[nodiscard]] std::expected<bool, GitError> is_ancestor(const std::string& repo, const std::string& ancestor,
                                                        const std::string& descendant);

// The worktrees of a `git worktree list --porcelain -z` output, in its order, without
// parents. Paths are kept byte for byte.
std::vector<WorktreeEntry> parse_worktree_list(std::string_view porcelain);

// Every worktree in git's order, with branch and parent (git 2.36 or later, for -z).
[[nodiscard]] std::expected<std::vector<WorktreeEntry>, GitError> list_worktrees(const std::string& repo);

// The path of the first worktree that has `branch` checked out, exactly as git lists it.
[[nodiscard]] std::expected<std::optional<std::string>, GitError> worktree_with_branch(const std::string& repo,
                                                                                       const std::string& branch);

// --- workflow side (OpsError) ---

// {parent of root}/{root's name}.{name with "/" and "\" replaced by "-"}.
std::string worktree_dir_for(const std::string& root, const std::string& name);

// The worktree's name when `repo` is a worktree named after its main checkout.
std::optional<std::string> worktree_suffix(const std::string& repo);

// (worktree path, main checkout root) for an optional worktree name or path.
[[nodiscard]] std::expected<std::pair<std::string, std::string>, OpsError> resolve_worktree(
    const std::string& repo, const std::optional<std::string>& worktree);

// The path of the first worktree with `branch` checked out.
[[nodiscard]] std::expected<std::optional<std::string>, OpsError> worktree_for_branch(const std::string& root,
                                                                                      const std::string& branch);

// Whether refs/heads/<name> exists; never fails.
bool branch_exists(const std::string& repo, const std::string& name);

// Whether the index holds staged changes (git diff --cached --quiet, on the terminal).
[[nodiscard]] std::expected<bool, OpsError> has_staged_changes(const std::string& repo);

// Commits on origin's default branch that HEAD lacks; 0 when git cannot tell.
[[nodiscard]] std::expected<std::int32_t, OpsError> behind_count(const std::string& repo);

// Whether HEAD has commits its upstream lacks; true when there is no upstream.
[[nodiscard]] std::expected<bool, OpsError> has_unpushed_commits(const std::string& repo);

// The main checkout root of `repo`, or `repo` itself when git cannot tell.
std::string main_checkout_root_or_self(const std::string& repo);

}  // namespace vantorel::ops
