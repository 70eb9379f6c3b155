// The facts a workflow acts on, resolved once at its start and passed down: which
// worktree, which branch and commit, what the branch tracks, where it is pushed and where
// the branch of the same name is there, origin's default branch, and the configuration.
// Helpers take this value instead of asking git again, so two steps of one workflow never
// act on two answers.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/config/config.h"
#include "ops/errors.h"
#include "ops/git/remotes.h"

namespace vantorel::ops {

// The remote the workflows publish to and take the default branch from.
inline constexpr std::string_view origin = "origin";

// What a branch tracks (branch.<name>.remote and .merge).
struct Upstream {
  std::string remote;  // "origin", another remote, or "." for a branch of this repository
  std::string branch;  // its name there, whole ("feature/login")
};

struct Repository {
  std::string worktree;                       // top folder of the worktree the workflow works in
  std::string root;                           // the main checkout
  std::string git_dir;                        // this worktree's own git folder
  std::optional<std::string> branch;          // absent on a detached HEAD
  std::optional<std::string> head;            // absent before the first commit
  std::optional<Upstream> upstream;           // absent when the branch tracks nothing
  std::string push_remote{origin};            // where `git push` sends the branch (see open_repository)
  std::optional<std::string> pushed_commit;   // where <push_remote>/<branch> was when resolved
  std::optional<std::string> default_branch;  // origin/HEAD's branch; absent when unset
  std::optional<std::string> parent_tip;      // where the branch it was started on stood then
  bool other_parent_tips = false;             // records of other (or renamed) branches exist
  engine::Config config;
  // The remotes' settings, read when a workflow first needs whose repository is whose
  // (pull requests); absent until then.
  std::optional<RemoteSettings> remotes;
};

// The ref that records, for a branch started on top of another that was not merged yet,
// where that parent stood: once the parent is squash-merged, only the commits after it are
// the branch's own.
std::string parent_tip_ref(std::string_view branch);

// Where the worktree around `directory` is: its top folder, its own git folder, the main
// checkout (the parent of the common git folder) and the checked-out branch (absent when
// detached). One git process, two before the first commit; open_repository's first step.
struct WorktreeLocation {
  std::string worktree;
  std::string git_dir;
  std::string root;
  std::optional<std::string> branch;
};
[[nodiscard]] std::expected<WorktreeLocation, GitError> locate_worktree(const std::string& directory);

// The repository around `directory`, in three git processes. The push remote is the one
// `git push` would take: branch.<name>.pushRemote, remote.pushDefault, the remote the
// branch tracks (a branch tracking one of this repository's own is published to origin),
// else origin. Fails with git's error when `directory` is not inside a worktree.
[[nodiscard]] std::expected<Repository, GitError> open_repository(const std::string& directory);

// The push remote of the branch `branch` of the repository around `worktree` (as for
// open_repository), in one git process; origin when there is no such branch.
[[nodiscard]] std::expected<std::string, GitError> push_remote_of(const std::string& worktree,
                                                                  const std::string& branch);

// origin's default branch: origin/HEAD, else what origin itself says (git ls-remote
// --symref), remembered in `repo`. Refuses, naming the fix, when neither tells; no branch
// name is ever guessed.
[[nodiscard]] std::expected<std::string, OpsError> default_branch_of(Repository& repo);

// The checked-out branch; fails "not on a branch" on a detached HEAD.
[[nodiscard]] std::expected<std::string, OpsError> branch_of(const Repository& repo);

// The branch the checked-out branch tracks when that is another branch of this repository
// or of origin, and not `default_branch`: the branch it was started on.
[[nodiscard]] std::optional<std::string> tracked_parent(const Repository& repo, std::string_view default_branch);

// The operation git stopped in the middle of in the worktree whose git folder is `git_dir`
// ("rebase", "merge", "cherry-pick", "revert", "bisect" or "am"); absent when none.
std::optional<std::string> operation_in_git_dir(const std::string& git_dir);

// operation_in_git_dir of the repository's worktree.
std::optional<std::string> operation_in_progress(const Repository& repo);

// Whether an agent may have added commits on the branch while it ran.
enum class AgentMayCommit { no, yes };

// After an agent a workflow started: the worktree must be on the same branch, at the same
// commit or (when allowed) a descendant of it, with no operation left in progress.
// Otherwise stops with a message saying what `agent` did; nothing more is changed. Takes
// in the agent's commits.
[[nodiscard]] std::expected<void, OpsError> check_after_agent(Repository& repo, std::string_view agent,
                                                              AgentMayCommit may_commit);

// Where a worktree's HEAD is: its commit (absent before the first) and its branch (absent
// when detached), in one git process when there is a commit.
struct HeadPosition {
  std::optional<std::string> commit;
  std::optional<std::string> branch;
};
[[nodiscard]] std::expected<HeadPosition, GitError> head_position(const std::string& worktree);

// The remotes' settings of `repo`, read on first use.
[[nodiscard]] std::expected<const RemoteSettings*, GitError> remote_settings_of(Repository& repo);

// Reads HEAD again after the workflow moved it itself (a commit, a rebase).
[[nodiscard]] std::expected<void, GitError> reread_head(Repository& repo);

}  // namespace vantorel::ops
