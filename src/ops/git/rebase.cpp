#include "ops/git/rebase.h"

#include "base/interrupt.h"
#include "base/text.h"
#include "ops/git/queries.h"
#include "ops/git/runner.h"

namespace vantorel::ops {
namespace {

// A rebase this call started: aborted on every way out unless it completed, so an early
// return (an interrupt included) can never leave it half done.
class StartedRebase {
 public:
  explicit StartedRebase(const std::string& worktree) : worktree_(worktree) {}
  StartedRebase(const StartedRebase&) = delete;
  StartedRebase& operator=(const StartedRebase&) = delete;
  ~StartedRebase() {
    if (!ended_) (void)abort();
  }

  void completed() { ended_ = true; }

  // git rebase --abort; its exit status does not matter (git may have refused to start).
  std::expected<void, GitError> abort() {
    ended_ = true;
    const CleanupScope cleanup;  // runs even after Ctrl-C
    VR_TRY(captured(git(worktree_).args({"rebase", "--abort"})));
    return {};
  }

 private:
  const std::string& worktree_;
  bool ended_ = false;
};

// A merge this call started in `worktree`: undone on every way out unless it completed
// (git reset --merge, which is safe because the tree was clean before), and the worktree
// switched back to `branch` when the call had switched it away.
class StartedMerge {
 public:
  StartedMerge(const std::string& worktree, std::optional<std::string> switch_back_to)
      : worktree_(worktree), switch_back_to_(std::move(switch_back_to)) {}
  StartedMerge(const StartedMerge&) = delete;
  StartedMerge& operator=(const StartedMerge&) = delete;
  ~StartedMerge() {
    if (completed_) return;
    const CleanupScope cleanup;  // runs even after Ctrl-C
    (void)captured(git(worktree_).args({"reset", "--merge"}));
    if (switch_back_to_) (void)captured(git(worktree_).arg("checkout").value(*switch_back_to_));
  }

  void completed() { completed_ = true; }

 private:
  const std::string& worktree_;
  std::optional<std::string> switch_back_to_;
  bool completed_ = false;
};

// Refuses to merge into `worktree` while the user has an operation under way there.
// Uncommitted changes may stay: git merges around them and refuses when it would have to
// touch them (or when anything is staged).
std::expected<void, GitError> ready_to_merge_into(const std::string& worktree) {
  if (const std::optional<std::string> operation = VR_TRY(operation_in_progress(worktree)))
    return std::unexpected(GitError::refusal("a " + *operation + " is in progress in " + worktree));
  return {};
}

// Whether the local branch holds commits that origin's does not.
std::expected<bool, GitError> has_unpublished_commits(const std::string& repo, const std::string& branch) {
  const std::string range = "refs/remotes/origin/" + branch + "..refs/heads/" + branch;
  const std::string count = VR_TRY(checked(git(repo).args({"rev-list", "--count", range})));
  return parse_decimal(trim(count)).value_or(1) > 0;
}

}  // namespace

std::expected<RebaseOutcome, GitError> rebase(const std::string& worktree, const std::string& onto,
                                              const std::optional<std::string>& base_commit) {
  Command command = git(worktree).arg("rebase");
  if (base_commit)
    command.arg("--onto").value(onto).value(*base_commit);
  else
    command.value(onto);
  // Refused before anything is looked at: a refusal is an error, not a rebase that stopped.
  if (command.refused) return std::unexpected(GitError::failed(command.shown(), *command.refused));

  // Someone else's half-done operation: aborting it would throw their work away.
  if (VR_TRY(operation_in_progress(worktree))) return RebaseOutcome{false, std::nullopt, std::nullopt};

  StartedRebase started(worktree);
  const CapturedOutput output = VR_TRY(captured(command));
  if (output.status.success()) {
    started.completed();
    const std::string head = VR_TRY(checked(git(worktree).args({"rev-parse", "HEAD"})));
    return RebaseOutcome{true, std::nullopt, std::string(trim(head))};
  }
  std::vector<std::string> conflicts = VR_TRY(unmerged_paths(worktree));
  VR_TRY(started.abort());
  RebaseOutcome outcome{false, std::nullopt, std::nullopt};
  if (!conflicts.empty()) outcome.conflicts = std::move(conflicts);
  return outcome;
}

std::expected<SyncOutcome, GitError> sync_default_branch(const std::string& repo, const std::string& main_branch) {
  using Kind = SyncOutcome::Kind;
  const Command fetch = git(repo).args({"fetch", "origin"}).value(main_branch);
  const CapturedOutput fetched = VR_TRY(captured(fetch));
  if (!fetched.status.success()) return std::unexpected(git_failure(fetch, fetched));
  const std::optional<std::string> current = VR_TRY(current_branch(repo));
  if (!current || *current != main_branch) return SyncOutcome{};
  if (std::optional<std::string> operation = VR_TRY(operation_in_progress(repo)))
    return SyncOutcome{Kind::operation_in_progress, std::move(*operation)};
  if (!VR_TRY(is_clean(repo))) return SyncOutcome{Kind::dirty};
  // A local land, or a commit made on main by hand, that origin has not seen yet.
  if (VR_TRY(has_unpublished_commits(repo, main_branch))) return SyncOutcome{Kind::unpublished_commits};
  const CapturedOutput reset = VR_TRY(captured(git(repo).args({"reset", "--hard", "origin/" + main_branch})));
  return SyncOutcome{reset.status.success() ? Kind::synced : Kind::reset_failed};
}

std::expected<bool, GitError> sync_main(const std::string& repo, const std::string& main_branch) {
  return VR_TRY(sync_default_branch(repo, main_branch)).synced();
}

OpsError sync_refusal(const SyncOutcome& outcome, const std::string& main_branch) {
  switch (outcome.kind) {
    case SyncOutcome::Kind::unpublished_commits:
      return OpsError::message(main_branch + " has commits that origin/" + main_branch +
                               " lacks; push them or move them to a branch; sync aborted");
    case SyncOutcome::Kind::operation_in_progress:
      return OpsError::message("a " + outcome.operation + " is in progress; sync aborted");
    default: return OpsError::message("working tree dirty; sync aborted");
  }
}

std::expected<void, OpsError> checkout_and_sync(const std::string& repo, const std::string& branch) {
  const ExitStatus status = VR_TRY(attached(git(repo).arg("checkout").value(branch)));
  if (!status.success()) return std::unexpected(OpsError::message("failed to checkout " + branch));
  const SyncOutcome synced = VR_TRY(sync_default_branch(repo, branch));
  if (!synced.synced()) return std::unexpected(sync_refusal(synced, branch));
  return {};
}

std::expected<LandOutcome, GitError> git_land(const std::string& worktree, LandStrategy strategy,
                                              const std::string& main_branch) {
  const std::optional<std::string> branch = VR_TRY(current_branch(worktree));
  if (!branch) return std::unexpected(GitError::refusal("not on a branch"));

  // main_branch may be checked out in another worktree (the main checkout, when landing
  // from a linked one): merge there, since git refuses to check it out twice.
  const std::optional<std::string> holder = VR_TRY(worktree_with_branch(worktree, main_branch));
  const std::string& target = holder ? *holder : worktree;
  VR_TRY(ready_to_merge_into(target));
  if (!holder) VR_TRY(checked(git(worktree).arg("checkout").value(main_branch)));

  StartedMerge merge(target, holder ? std::nullopt : branch);
  if (strategy == LandStrategy::local_merge) {
    VR_TRY(checked(git(target).args({"merge", "--no-ff"}).value(*branch).args({"-m", "Merge " + *branch})));
  } else {
    VR_TRY(checked(git(target).args({"merge", "--squash"}).value(*branch)));
    VR_TRY(checked(git(target).args({"commit", "-m", "Squash merge " + *branch})));
  }
  merge.completed();
  const std::string merged_commit(trim(VR_TRY(checked(git(target).args({"rev-parse", "HEAD"})))));
  const CapturedOutput deleted = VR_TRY(captured(git(worktree).args({"branch", "-d"}).value(*branch)));
  return LandOutcome{merged_commit, deleted.status.success()};
}

}  // namespace vantorel::ops
