// Operations that change branches, worktrees, the index, commits and the remote. None
// checks its preconditions: git decides, and its refusal is the error. A caller value that
// git would read as an option (it begins with "-") is refused before git runs.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "base/command.h"
#include "ops/errors.h"
#include "ops/git/outcomes.h"
#include "ops/git/repository.h"

namespace vantorel::ops {

// git worktree add -b <branch> <path> <start_point>. When git refuses (the path is taken),
// the branch git may have created on the way is deleted again.
[[nodiscard]] std::expected<void, GitError> worktree_add(const std::string& repo, const std::string& path,
                                                         const std::string& branch, const std::string& start_point);
[[nodiscard]] std::expected<void, GitError> worktree_move(const std::string& repo, const std::string& old_path,
                                                          const std::string& new_path);
// git worktree remove --force <path>
[[nodiscard]] std::expected<void, GitError> worktree_remove(const std::string& repo, const std::string& path);

// Notes the checked-out branch and commit, then git checkout -b <name>.
[[nodiscard]] std::expected<BranchInfo, GitError> create_branch(const std::string& worktree, const std::string& name);

[[nodiscard]] std::expected<void, GitError> stage_all(const std::string& repo);
// git commit -F -: the message goes on stdin, so no length or leading "-" matters.
[[nodiscard]] std::expected<void, GitError> commit(const std::string& repo, const std::string& message);
// The same with `git_here`, a git command for the worktree (one with an index of its own).
[[nodiscard]] std::expected<void, GitError> commit(Command git_here, const std::string& message);

enum class ForceWithLease { no, yes };
[[nodiscard]] std::expected<void, GitError> push(const std::string& worktree, ForceWithLease force);
[[nodiscard]] std::expected<void, GitError> push_with_upstream(const std::string& worktree, const std::string& remote,
                                                               const std::string& branch);
// git branch -D <branch>
[[nodiscard]] std::expected<void, GitError> delete_local_branch(const std::string& repo, const std::string& branch);
// git push <remote> --delete <branch>
[[nodiscard]] std::expected<void, GitError> delete_remote_branch(const std::string& repo, const std::string& remote,
                                                                 const std::string& branch);
[[nodiscard]] std::expected<void, GitError> fetch(const std::string& repo, const std::string& remote,
                                                  const std::string& ref);

// Pushes the branch where `git push` would (repo.push_remote: its pushRemote,
// remote.pushDefault, the remote it tracks, else origin), always to the branch of the same
// name there with an explicit refspec: never to an upstream of another name (a branch made
// from origin/main tracks origin/main). Sets the upstream when the branch has none. Forced
// only with `expected_remote`, the commit that branch must still hold
// (--force-with-lease=<ref>:<commit>), so a collaborator's later push is never
// overwritten.
[[nodiscard]] std::expected<void, OpsError> push_branch(
    Repository& repo, const std::optional<std::string>& expected_remote = std::nullopt);

// Deletes `remote`'s `branch` only while it still holds `expected` (the commit that was
// landed or abandoned); true when it is gone (also when it was gone already), false,
// changing nothing, when someone moved it meanwhile. A refusal of the remote's own (a
// protected branch) is a failure.
[[nodiscard]] std::expected<bool, OpsError> delete_branch_on(const Repository& repo, const std::string& remote,
                                                             const std::string& branch, const std::string& expected);

}  // namespace vantorel::ops
