/*
 * Rebases, syncs a local branch with origin, and lands a branch by local merge, all by running git
 * in a worktree and reading exit statuses and the index's unmerged paths. Two guards,
 * StartedRebase and StartedMerge, undo a git operation this code began on every early return,
 * inside a CleanupScope. Checks for an operation in progress, a dirty tree, unpublished commits
 * and files in the way run before any command that changes the worktree, so a refusal leaves it as
 * found. sync_fetched serves both sync_default_branch and checkout_and_sync; after_rebase_command
 * classifies the result for both run_rebase and continue_rebase.
 */
#include "ops/git/rebase.h"

#include <sys/stat.h>

#include "base/files.h"
#include "base/interrupt.h"
#include "base/text.h"
#include "ops/git/operations.h"
#include "ops/git/queries.h"
#include "ops/git/runner.h"

namespace vantorel::ops {
namespace {

// A merge this call started in `worktree`: undone on every way out unless it completed
// (git reset --merge, which is safe because tracked files had no changes before), and the
// worktree switched back to `branch` when the call had switched it away.
class StartedMerge {
 public:
  StartedMerge(const std::string& worktree, std::optional<std::string> switch_back_to)
      : worktree_(worktree), switch_back_to_(std::move(switch_back_to)) {}
  StartedMerge(const StartedMerge&) = delete;
  StartedMerge& operator=(const StartedMerge&) = delete;
  // reset --merge runs first, so the checkout back to the original branch starts from the state
  // before the merge; both exit statuses are ignored.
  ~StartedMerge() {
    if (completed_) return;
    const CleanupScope cleanup;  // runs to its end, even through Ctrl-C
    (void)captured(git(worktree_).args({"reset", "--merge"}));
    if (switch_back_to_) (void)captured(git(worktree_).arg("checkout").value(*switch_back_to_));
  }

  // Called once the merge (and, for a squash, its commit) succeeded; from then on the destructor
  // leaves everything as it is.
  void completed() { completed_ = true; }

 private:
  // A reference: the string passed in must outlive the guard, as `target` in git_land does.
  const std::string& worktree_;
  std::optional<std::string> switch_back_to_;
  bool completed_ = false;
};

// Whether the local branch holds commits that origin's does not.
std::expected<bool, GitError> has_unpublished_commits(const std::string& repo, const std::string& branch) {
  // For branch "main" this is "refs/remotes/origin/main..refs/heads/main": commits on the local
  // branch that origin's lacks.
  const std::string range = "refs/remotes/origin/" + branch + "..refs/heads/" + branch;
  const std::string count = VR_TRY(run(git(repo).args({"rev-list", "--count", range})));
  // "3\n" trims to 3, so true; "0" gives false. Output that does not parse counts as 1, so the
  // caller refuses rather than resetting over commits it could not count.
  return parse_decimal(trim(count)).value_or(1) > 0;
}

// Builds "rebase <onto>" or "rebase --onto <onto> <base_commit>"; run_rebase and rebase check its
// `refused` field before running it.
Command rebase_command(const std::string& worktree, const std::string& onto,
                       const std::optional<std::string>& base_commit, Autostash autostash = Autostash::as_configured) {
  Command command = git(worktree).arg("rebase");
  if (autostash == Autostash::off) command.unshown_arg("--no-autostash");
  if (base_commit)
    command.arg("--onto").value(onto).value(*base_commit);
  else
    command.value(onto);
  return command;
}

std::expected<RebaseRun, GitError> after_rebase_command(const std::string& worktree, const CapturedOutput& output,
                                                        Autostash autostash = Autostash::as_configured) {
  // With autostash off nothing was set aside, so a success cannot hide conflicts and the index is
  // not read.
  if (output.status.success() && autostash == Autostash::off) return RebaseRun{RebaseRun::Kind::completed, {}};
  std::vector<std::string> conflicts = VR_TRY(unmerged_paths(worktree));
  if (output.status.success()) {
    // Done; rebase.autoStash may have put uncommitted changes back with conflicts.
    if (!conflicts.empty()) return RebaseRun{RebaseRun::Kind::autostash_conflict, std::move(conflicts)};
    return RebaseRun{RebaseRun::Kind::completed, {}};
  }
  // A failure with no unmerged paths is not a conflict stop; run_rebase aborts it.
  if (conflicts.empty()) return RebaseRun{RebaseRun::Kind::failed, {}};
  return RebaseRun{RebaseRun::Kind::stopped, std::move(conflicts)};
}

// sync_default_branch once origin's branch is fetched.
std::expected<SyncOutcome, GitError> sync_fetched(const std::string& repo, const std::string& main_branch) {
  using Kind = SyncOutcome::Kind;
  // When another branch is checked out the default SyncOutcome, whose kind is synced, is returned
  // and nothing is touched.
  const std::optional<std::string> current = VR_TRY(current_branch(repo));
  if (!current || *current != main_branch) return SyncOutcome{};
  if (std::optional<std::string> operation = VR_TRY(operation_in_progress(repo)))
    return SyncOutcome{Kind::operation_in_progress, std::move(*operation), {}};
  // is_clean counts untracked files, so any of them stops the hard reset.
  if (!VR_TRY(is_clean(repo))) return SyncOutcome{Kind::dirty, {}, {}};
  // A local land, or a commit made on main by hand, that origin has not seen yet.
  if (VR_TRY(has_unpublished_commits(repo, main_branch))) return SyncOutcome{Kind::unpublished_commits, {}, {}};
  const std::string target = "refs/remotes/origin/" + main_branch;
  // git overwrites ignored files without a word: refuse first, naming them.
  if (std::vector<std::string> files = VR_TRY(files_in_the_way(repo, "HEAD", target)); !files.empty())
    return SyncOutcome{Kind::would_overwrite, {}, std::move(files)};
  // captured hands back the exit status, so a failing reset becomes reset_failed instead of an
  // error.
  const CapturedOutput reset = VR_TRY(captured(git(repo).args({"reset", "--hard", target})));
  return SyncOutcome{reset.status.success() ? Kind::synced : Kind::reset_failed, {}, {}};
}

}  // namespace

std::expected<void, GitError> refuse_if_in_the_way(const std::string& worktree, const std::string& from,
                                                   const std::string& to, std::string_view operation) {
  auto checked = refuse_files_in_the_way(worktree, from, to, operation);
  // Only refusals propagate; any other error, such as a revision git cannot read, is dropped so
  // the operation itself reports it.
  if (!checked && checked.error().kind == GitError::Kind::refused) return checked;
  return {};
}

StartedRebase::~StartedRebase() {
  if (active_) (void)abort();
}

std::expected<void, GitError> StartedRebase::abort() {
  // Cleared first, so the destructor never aborts a second time, even when this abort fails to
  // run.
  active_ = false;
  const CleanupScope cleanup;  // runs to its end, even through Ctrl-C
  // Only a failure to run git propagates; git's own exit status is ignored.
  VR_TRY(captured(git(worktree_).args({"rebase", "--abort"})));
  return {};
}

std::expected<RebaseRun, GitError> run_rebase(StartedRebase& started, const std::string& worktree,
                                              const std::string& onto, const std::optional<std::string>& base_commit,
                                              Autostash autostash) {
  const Command command = rebase_command(worktree, onto, base_commit, autostash);
  // Refused before anything is looked at: a refusal is an error, not a rebase that stopped.
  if (command.refused) {
    // Nothing was started, so the guard must not run rebase --abort on leaving.
    started.ended();
    return std::unexpected(CommandFailure::of(command, *command.refused));
  }
  const CapturedOutput output = VR_TRY(captured(command));
  RebaseRun outcome = VR_TRY(after_rebase_command(worktree, output, autostash));
  // A stopped rebase stays active: the caller resolves it, or `started`'s destructor aborts it.
  if (outcome.kind == RebaseRun::Kind::failed) VR_TRY(started.abort());
  if (outcome.kind == RebaseRun::Kind::completed || outcome.kind == RebaseRun::Kind::autostash_conflict)
    started.ended();
  return outcome;
}

std::expected<RebaseRun, GitError> continue_rebase(const std::string& worktree) {
  // No editor: the commit messages stay as they were.
  const CapturedOutput output =
      VR_TRY(captured(git(worktree).args({"rebase", "--continue"}).env("GIT_EDITOR", "true")));
  // Autostash is as configured here, so even a success reads the unmerged paths to catch autostash
  // conflicts.
  return after_rebase_command(worktree, output);
}

std::expected<RebaseOutcome, GitError> rebase(const std::string& worktree, const std::string& onto,
                                              const std::optional<std::string>& base_commit) {
  const Command command = rebase_command(worktree, onto, base_commit);
  if (command.refused) return std::unexpected(CommandFailure::of(command, *command.refused));
  // Someone else's half-done operation: aborting it would throw their work away.
  if (VR_TRY(operation_in_progress(worktree))) return RebaseOutcome{false, std::nullopt, std::nullopt};
  // git writes over ignored files without a word when it checks `onto` out.
  VR_TRY(refuse_if_in_the_way(worktree, "HEAD", onto, "rebasing onto " + onto));
  // Created only after every refusal, so a refused call runs no rebase --abort.
  StartedRebase started(worktree);
  const RebaseRun run_outcome = VR_TRY(run_rebase(started, worktree, onto, base_commit));
  switch (run_outcome.kind) {
    case RebaseRun::Kind::completed: {
      const std::string head = VR_TRY(run(git(worktree).args({"rev-parse", "HEAD"})));
      return RebaseOutcome{true, std::nullopt, std::string(trim(head))};
    }
    case RebaseRun::Kind::stopped:
      // The conflicted paths are reported after the abort has restored the branch.
      VR_TRY(started.abort());
      return RebaseOutcome{false, run_outcome.conflicts, std::nullopt};
    // run_rebase already called ended() for this kind, so the rebased branch is kept, not aborted.
    case RebaseRun::Kind::autostash_conflict: {
      // The branch moved; the changes put back on top of it conflict.
      const std::string head = VR_TRY(run(git(worktree).args({"rev-parse", "HEAD"})));
      return RebaseOutcome{false, run_outcome.conflicts, std::string(trim(head))};
    }
    // run_rebase has already aborted it.
    case RebaseRun::Kind::failed: break;
  }
  return RebaseOutcome{false, std::nullopt, std::nullopt};
}

std::expected<SyncOutcome, GitError> sync_default_branch(const std::string& repo, const std::string& main_branch) {
  // Fetching the one branch updates refs/remotes/origin/<main_branch>, the ref sync_fetched resets
  // to.
  VR_TRY(run(git(repo).args({"fetch", "origin"}).value(main_branch)));
  return sync_fetched(repo, main_branch);
}

std::expected<bool, GitError> sync_main(const std::string& repo, const std::string& main_branch) {
  // Every kind but synced gives false; errors pass through.
  return VR_TRY(sync_default_branch(repo, main_branch)).synced();
}

OpsError sync_refusal(const SyncOutcome& outcome, const std::string& main_branch) {
  switch (outcome.kind) {
    case SyncOutcome::Kind::unpublished_commits:
      return OpsError::message(main_branch + " has commits that origin/" + main_branch +
                               " lacks; push them or move them to a branch; sync aborted");
    case SyncOutcome::Kind::operation_in_progress:
      return OpsError::message("a " + outcome.operation + " is in progress; sync aborted");
    case SyncOutcome::Kind::would_overwrite:
      return OpsError::message("origin/" + main_branch + " now tracks files that are here but not committed (" +
                               join(outcome.files, ", ") + "); move them away; sync aborted");
    // Kinds without their own case, reset_failed included, get the dirty message.
    default: return OpsError::message("working tree dirty; sync aborted");
  }
}

std::expected<void, OpsError> checkout_and_sync(const std::string& repo, const std::string& branch) {
  const Command checkout = git(repo).arg("checkout").value(branch);
  // Builds the "failed to checkout" error from the checkout's own output.
  const auto failed = [&](const CapturedOutput& output) {
    return std::unexpected(
        OpsError::message("failed to checkout " + branch).because(failure_of(checkout, output).reason()));
  };
  if (checkout.refused) return failed(VR_TRY(captured(checkout)));
  // What would stop the sync is checked before the switch: refused after it, the sync would
  // leave the user on `branch`, their work out of sight.
  VR_TRY(run(git(repo).args({"fetch", "origin"}).value(branch)));
  const std::string remote = "refs/remotes/origin/" + branch;
  if (std::optional<std::string> operation = VR_TRY(operation_in_progress(repo)))
    return std::unexpected(sync_refusal(SyncOutcome{SyncOutcome::Kind::operation_in_progress, *operation, {}}, branch));
  if (!VR_TRY(is_clean(repo))) return std::unexpected(sync_refusal(SyncOutcome{SyncOutcome::Kind::dirty}, branch));
  // The branch may exist only on origin; then there are no local commits to lose, and only
  // origin's tree is checked for files in the way.
  const bool local = branch_exists(repo, branch);
  if (local && VR_TRY(has_unpublished_commits(repo, branch)))
    return std::unexpected(sync_refusal(SyncOutcome{SyncOutcome::Kind::unpublished_commits}, branch));
  const std::string switching = "switching to " + branch;
  // Both trees are checked: checkout writes the local branch's files, and the reset that follows
  // writes origin's.
  if (local) VR_TRY(refuse_if_in_the_way(repo, "HEAD", "refs/heads/" + branch, switching));
  VR_TRY(refuse_if_in_the_way(repo, "HEAD", remote, switching));

  if (const CapturedOutput output = VR_TRY(captured(checkout)); !output.status.success()) return failed(output);
  // The checkout made `branch` current, so sync_fetched's branch test passes and it reaches the
  // reset.
  const SyncOutcome synced = VR_TRY(sync_fetched(repo, branch));
  if (!synced.synced()) return std::unexpected(sync_refusal(synced, branch));
  return {};
}

std::expected<std::string, GitError> merge_target(const std::string& worktree, const std::string& main_branch,
                                                  const std::string& branch) {
  // The worktree, if any, that has main_branch checked out, where the merge must happen.
  const std::optional<WorktreeEntry> holder = VR_TRY(worktree_with_branch(worktree, main_branch));
  if (!holder) {
    // Merged here, after switching to it: what it tracks must not land on what is here.
    VR_TRY(ready_to_merge_into(worktree, main_branch, std::nullopt));
    VR_TRY(refuse_if_in_the_way(worktree, "HEAD", main_branch, "switching to " + main_branch));
    return worktree;
  }
  VR_TRY(ready_to_merge_into(holder->path, main_branch, branch));
  return holder->path;
}

std::expected<void, GitError> ready_to_merge_into(const std::string& target, const std::string& main_branch,
                                                  const std::optional<std::string>& branch) {
  if (const std::optional<std::string> operation = VR_TRY(operation_in_progress(target)))
    return std::unexpected(GitError::refusal("a " + *operation + " is in progress in " + target));
  // Untracked files alone do not refuse; those where tracked ones would land are caught by the
  // check below.
  if (VR_TRY(tree_status(target)).tracked_changes)
    return std::unexpected(GitError::refusal(target + " has uncommitted changes; commit or stash them before " +
                                             main_branch + " is merged into there"));
  if (branch)
    VR_TRY(
        refuse_if_in_the_way(target, "HEAD", *branch, "merging " + *branch + " into " + main_branch + " in " + target));
  return {};
}

std::expected<LandOutcome, GitError> git_land(const std::string& worktree, LandStrategy strategy,
                                              const std::string& main_branch) {
  const std::optional<std::string> branch = VR_TRY(current_branch(worktree));
  if (!branch) return std::unexpected(GitError::refusal("not on a branch"));
  const std::string target = VR_TRY(merge_target(worktree, main_branch, *branch));
  // merge_target returns `worktree` itself only when no worktree holds main_branch, so the merge
  // needs a switch first.
  const bool switching = target == worktree;  // main_branch is checked out nowhere
  if (switching) VR_TRY(run(git(worktree).arg("checkout").value(main_branch)));

  // Switches back to the original branch only when this call switched away from it.
  StartedMerge merge(target, switching ? branch : std::nullopt);
  if (strategy == LandStrategy::local_merge) {
    // --no-ff always records a merge commit, even when a fast-forward would do.
    VR_TRY(run(git(target).args({"merge", "--no-ff"}).value(*branch).args({"-m", "Merge " + *branch})));
  } else {
    // A squash only stages the result; the commit after it is part of the merge, so a failure of
    // either leaves the guard to reset.
    VR_TRY(run(git(target).args({"merge", "--squash"}).value(*branch)));
    VR_TRY(commit(target, "Squash merge " + *branch));
  }
  merge.completed();
  const std::string merged_commit(trim(VR_TRY(run(git(target).args({"rev-parse", "HEAD"})))));
  // A safe delete, run in `worktree`; its exit status becomes the deleted flag and never an error.
  const CapturedOutput deleted = VR_TRY(captured(git(worktree).args({"branch", "-d"}).value(*branch)));
  return LandOutcome{merged_commit, deleted.status.success()};
}

}  // namespace vantorel::ops
