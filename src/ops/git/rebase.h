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
// reported with its conflicted paths; a rebase already in progress before the call (the
// user's own) is left untouched and reported as unsuccessful.
[[nodiscard]] std::expected<RebaseOutcome, GitError> rebase(const std::string& worktree, const std::string& onto,
                                                            const std::optional<std::string>& base_commit);

// Fetches origin <main_branch>; when that branch is checked out and the tree is clean,
// resets it hard to origin's. False when a dirty tree prevented the reset or it failed.
[[nodiscard]] std::expected<bool, GitError> sync_main(const std::string& repo, const std::string& main_branch);

// git checkout <branch> on the terminal, then sync_main for it.
[[nodiscard]] std::expected<void, OpsError> checkout_and_sync(const std::string& repo, const std::string& branch);

enum class LandStrategy { squash, local_merge };

// Merges the checked-out branch into `main_branch` ("Merge {}" with --no-ff, or a squash
// merge committed as "Squash merge {}"), then tries a safe delete of the branch.
[[nodiscard]] std::expected<LandOutcome, GitError> git_land(const std::string& worktree, LandStrategy strategy,
                                                            const std::string& main_branch);

}  // namespace vantorel::ops
