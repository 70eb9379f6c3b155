// Moving a branch: rebase (restoring the branch when it stops), syncing the local main
// branch with its remote, and the local merge that lands a branch.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "ops/errors.h"
#include "ops/git/outcomes.h"

namespace vantorel::ops {

// git rebase <onto> (or --onto <onto> <base_commit>). A rebase that stops is aborted and
// reported with its conflicted paths; every path out of a started rebase ends it. An
// operation already in progress before the call (the user's own rebase, merge,
// cherry-pick, ...) is left untouched and reported as an unsuccessful rebase.
[[nodiscard]] std::expected<RebaseOutcome, GitError> rebase(const std::string& worktree, const std::string& onto,
                                                            const std::optional<std::string>& base_commit);

// What sync_default_branch found. Only `synced` means the local state is as wanted.
struct SyncOutcome {
  enum class Kind { synced, dirty, unpublished_commits, operation_in_progress, reset_failed };
  Kind kind = Kind::synced;
  std::string operation;  // operation_in_progress: which one ("merge", ...)

  bool synced() const { return kind == Kind::synced; }
};

// Fetches origin <main_branch>; when that branch is checked out, the tree is clean, no
// operation is in progress and the local branch holds no commit that origin lacks,
// resets it hard to origin's. Committed or uncommitted work is never discarded.
[[nodiscard]] std::expected<SyncOutcome, GitError> sync_default_branch(const std::string& repo,
                                                                       const std::string& main_branch);

// sync_default_branch as a yes or no: true when synced (or nothing to do here).
[[nodiscard]] std::expected<bool, GitError> sync_main(const std::string& repo, const std::string& main_branch);

// The workflow error of an unsuccessful sync ("working tree dirty; sync aborted", ...).
OpsError sync_refusal(const SyncOutcome& outcome, const std::string& main_branch);

// git checkout <branch> on the terminal, then sync it with origin.
[[nodiscard]] std::expected<void, OpsError> checkout_and_sync(const std::string& repo, const std::string& branch);

enum class LandStrategy { squash, local_merge };

// Merges the branch checked out in `worktree` into `main_branch` ("Merge {}" with --no-ff,
// or a squash merge committed as "Squash merge {}"), then tries a safe delete of the
// branch. The merge happens where `main_branch` is checked out (another worktree, such as
// the main checkout) or, when it is checked out nowhere, in `worktree` after switching to
// it. Refused ("not on a branch", or an operation in progress where the merge would
// happen) before anything changes; uncommitted changes there are left to git, which
// merges around them or refuses. A merge that fails is undone.
[[nodiscard]] std::expected<LandOutcome, GitError> git_land(const std::string& worktree, LandStrategy strategy,
                                                            const std::string& main_branch);

}  // namespace vantorel::ops
