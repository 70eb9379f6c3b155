// Moving a branch: rebase (restoring the branch when it stops), syncing the local main
// branch with its remote, and the local merge that lands a branch.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ops/errors.h"
#include "ops/git/outcomes.h"
#include "ops/git/repository.h"

namespace vantorel::ops {

// A rebase this call started: aborted on every way out unless it was seen through, so an
// early return (an interrupt included) never leaves it half done. The abort runs to its end
// even through a second Ctrl-C.
class StartedRebase {
 public:
  explicit StartedRebase(std::string worktree) : worktree_(std::move(worktree)) {}
  StartedRebase(const StartedRebase&) = delete;
  StartedRebase& operator=(const StartedRebase&) = delete;
  ~StartedRebase();

  // The rebase is over (completed, or never started): nothing to abort.
  void ended() { active_ = false; }
  // git rebase --abort; its exit status does not matter (git may have refused to start).
  std::expected<void, GitError> abort();

 private:
  std::string worktree_;
  bool active_ = true;
};

// How `git rebase` ended.
struct RebaseRun {
  enum class Kind {
    completed,           // the branch is rebased
    stopped,             // stopped on conflicts: still in progress, for the caller to resolve or abort
    failed,              // refused or stopped without conflicts: aborted
    autostash_conflict,  // rebased, but the uncommitted changes rebase.autoStash set aside conflict
  };
  Kind kind;
  std::vector<std::string> conflicts;  // stopped, autostash_conflict: the unmerged paths
};

// Whether rebase.autoStash may set uncommitted changes aside: `off` (--no-autostash) where
// the caller has just committed every change, so that there is nothing to put back.
enum class Autostash { as_configured, off };

// git rebase <onto> (or --onto <onto> <base_commit>) in `started`'s worktree. A rebase that
// stops without conflicts is aborted; one that stops on conflicts is left to the caller,
// under `started`.
[[nodiscard]] std::expected<RebaseRun, GitError> run_rebase(StartedRebase& started, const std::string& worktree,
                                                            const std::string& onto,
                                                            const std::optional<std::string>& base_commit,
                                                            Autostash autostash = Autostash::as_configured);

// GIT_EDITOR=true git rebase --continue: the next step of a stopped rebase whose conflicts
// were resolved and staged. Stops again (its conflicts listed), fails, or completes.
[[nodiscard]] std::expected<RebaseRun, GitError> continue_rebase(const std::string& worktree);

// git rebase <onto> (or --onto <onto> <base_commit>). A rebase that stops is aborted and
// reported with its conflicted paths; every path out of a started rebase ends it. An
// operation already in progress before the call (the user's own rebase, merge,
// cherry-pick, ...) is left untouched and reported as an unsuccessful rebase. Changes set
// aside by rebase.autoStash that conflict when put back count as conflicts too.
[[nodiscard]] std::expected<RebaseOutcome, GitError> rebase(const std::string& worktree, const std::string& onto,
                                                            const std::optional<std::string>& base_commit);

// What sync_default_branch found. Only `synced` means the local state is as wanted.
struct SyncOutcome {
  enum class Kind { synced, dirty, unpublished_commits, operation_in_progress, would_overwrite, reset_failed };
  Kind kind = Kind::synced;
  std::string operation;           // operation_in_progress: which one ("merge", ...)
  std::vector<std::string> files;  // would_overwrite: untracked or ignored files origin now tracks

  bool synced() const { return kind == Kind::synced; }
};

// Fetches origin <main_branch>; when that branch is checked out, the tree is clean, no
// operation is in progress, the local branch holds no commit that origin lacks and no
// untracked or ignored file stands where origin's branch now tracks one, resets it hard to
// origin's. Committed or uncommitted work, ignored files included, is never discarded.
[[nodiscard]] std::expected<SyncOutcome, GitError> sync_default_branch(const std::string& repo,
                                                                       const std::string& main_branch);

// sync_default_branch as a yes or no: true when synced (or nothing to do here).
[[nodiscard]] std::expected<bool, GitError> sync_main(const std::string& repo, const std::string& main_branch);

// The workflow error of an unsuccessful sync ("working tree dirty; sync aborted", ...).
OpsError sync_refusal(const SyncOutcome& outcome, const std::string& main_branch);

// git checkout <branch>, then sync it with origin.
[[nodiscard]] std::expected<void, OpsError> checkout_and_sync(const std::string& repo, const std::string& branch);

enum class LandStrategy { squash, local_merge };

// Where a local merge of `branch` into `main_branch` happens: the worktree that has it
// checked out (the main checkout, landing from a linked one), or, when none has,
// `worktree` itself after switching to it. Refuses, before anything changes, a target
// with an operation in progress or with changes to tracked files (a failed merge could not
// be undone there without touching them), and untracked or ignored files where the merge
// or the switch would write tracked ones.
[[nodiscard]] std::expected<std::string, GitError> merge_target(const std::string& worktree,
                                                                const std::string& main_branch,
                                                                const std::string& branch);

// merge_target()'s refusals for the checkout `target`; files in the way of `branch` when
// it is given.
[[nodiscard]] std::expected<void, GitError> ready_to_merge_into(const std::string& target,
                                                                const std::string& main_branch,
                                                                const std::optional<std::string>& branch);

// refuse_files_in_the_way for revisions git can read; one it cannot is left for the
// operation itself to report.
[[nodiscard]] std::expected<void, GitError> refuse_if_in_the_way(const std::string& worktree, const std::string& from,
                                                                 const std::string& to, std::string_view operation);

// Merges the branch checked out in `worktree` into `main_branch` ("Merge {}" with --no-ff,
// or a squash merge committed as "Squash merge {}") in its merge_target(), then tries a
// safe delete of the branch. Refused ("not on a branch", or merge_target's refusals)
// before anything changes. A merge that fails is undone.
[[nodiscard]] std::expected<LandOutcome, GitError> git_land(const std::string& worktree, LandStrategy strategy,
                                                            const std::string& main_branch);

}  // namespace vantorel::ops
