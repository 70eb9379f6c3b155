#include "ops/workflows/rebase_recovery.h"

#include "base/files.h"
#include "base/text.h"
#include "ops/git/operations.h"
#include "ops/git/queries.h"
#include "ops/git/rebase.h"
#include "ops/git/runner.h"
#include "ops/notes.h"
#include "ops/workflows/agent_step.h"
#include "ops/workflows/commit.h"
#include "ops/workflows/rebase_check.h"
#include "ops/workflows/stacks.h"

namespace vantorel::ops {
namespace {

constexpr std::string_view resolver = "agent resolving the rebase conflicts";

OpsError rebase_failed(std::string reason = {}) {
  return OpsError::message("rebase failed").because(std::move(reason));
}

// The commit `revision` names, for checking what the rebase was to achieve.
std::expected<std::string, OpsError> commit_named(const Repository& repo, const std::string& revision) {
  const Command command = git(repo.worktree).args({"rev-parse", "--verify", "--quiet"}).value(revision + "^{commit}");
  return std::string(trim(VR_TRY(run(command))));
}

// Whether the file still holds a conflict marker line ("<<<<<<< ", "=======",
// ">>>>>>> ", "||||||| "). A file that is gone was resolved by deleting it.
bool holds_conflict_markers(const Repository& repo, const std::string& path) {
  auto text = read_file(below(repo.worktree, path));
  if (!text) return false;
  for (const std::string_view line : split_lines(*text))
    if (line.starts_with("<<<<<<< ") || line == "=======" || line.starts_with(">>>>>>> ") ||
        line.starts_with("||||||| "))
      return true;
  return false;
}

// Stages the conflicted files the agent resolved: an agent that may only edit files cannot
// run git itself. Returns the ones that still hold conflict markers.
std::expected<std::vector<std::string>, OpsError> stage_resolved(const Repository& repo,
                                                                 const std::vector<std::string>& unmerged) {
  std::vector<std::string> resolved, left;
  for (const std::string& path : unmerged) (holds_conflict_markers(repo, path) ? left : resolved).push_back(path);
  if (!resolved.empty()) {
    // Paths as they are, never patterns; after "--" none is read as an option.
    Command add = git(repo.worktree).args({"--literal-pathspecs", "add", "-A", "--"});
    for (const std::string& path : resolved) add.unshown_arg(path);
    VR_TRY(run(add));
  }
  return left;
}

// Takes the rebase the agent worked on to its end: stages what it resolved and continues
// (without an editor) while the rebase is in progress and nothing is left unmerged. Any
// stop is a failure; `started` then aborts the rebase. Over, it must have ended on the
// same branch.
std::expected<void, OpsError> finish_rebase(Repository& repo) {
  for (;;) {
    const std::optional<std::string> operation = operation_in_progress(repo);
    if (!operation) break;
    if (*operation != "rebase")
      return std::unexpected(OpsError::message("stopped after the " + std::string(resolver) + ": it left a " +
                                               *operation + " in progress"));
    const std::vector<std::string> unmerged = VR_TRY(unmerged_paths(repo.worktree));
    if (const std::vector<std::string> left = VR_TRY(stage_resolved(repo, unmerged)); !left.empty())
      return std::unexpected(rebase_failed("conflicts left unresolved in: " + join(left, ", ")));
    const RebaseRun next = VR_TRY(continue_rebase(repo.worktree));
    if (next.kind == RebaseRun::Kind::stopped)
      return std::unexpected(rebase_failed("the rebase stopped again, on conflicts in: " + join(next.conflicts, ", ")));
    if (next.kind == RebaseRun::Kind::failed) return std::unexpected(rebase_failed("git rebase --continue failed"));
  }
  const HeadPosition position = VR_TRY(head_position(repo.worktree));
  if (position.branch != repo.branch)
    return std::unexpected(OpsError::message(
        "stopped after the " + std::string(resolver) + ": it left the worktree on " +
        position.branch.value_or("a detached HEAD") + " instead of " + repo.branch.value_or("a detached HEAD")));
  if (!position.commit) return std::unexpected(rebase_failed("the branch has no commit after the agent's work"));
  repo.head = position.commit;
  return {};
}

// What the branch now changes in the files that conflicted, on top of `onto`: the stat of
// the agent's resolution.
std::expected<std::string, OpsError> resolution_stat(const Repository& repo, const std::string& onto,
                                                     const std::vector<std::string>& paths) {
  Command command = git(repo.worktree).args({"--literal-pathspecs", "diff", "--stat"});
  command.unshown_arg("--no-color").unshown_arg("--no-ext-diff").value(onto).arg("HEAD").arg("--");
  for (const std::string& path : paths) command.unshown_arg(path);
  std::string stat = VR_TRY(run(command));
  while (!stat.empty() && (stat.back() == '\n' || stat.back() == ' ')) stat.pop_back();
  return stat;
}

// One agent try at the conflicts of the stopped rebase `started` of the branch onto `onto`
// (past `base`, with --onto). Whoever finishes it, the agent or vantorel, the result must
// hold `onto` and every commit of the branch, and no conflict marker: otherwise the branch
// goes back to where it was.
std::expected<RebaseReport, OpsError> recover(Repository& repo, StartedRebase& started, const std::string& onto,
                                              const std::optional<std::string>& base,
                                              const std::vector<std::string>& conflicts) {
  const std::string onto_commit = VR_TRY(commit_named(repo, onto));
  if (!repo.head) return std::unexpected(rebase_failed("the branch has no commit"));
  const RebaseStart start = VR_TRY(note_rebase_start(repo, *repo.head, onto_commit, base));
  if (auto ran = run_fixing_agent(repo, FixAt::stopped_rebase, std::nullopt, conflict_task(conflicts, onto)); !ran) {
    // A failed agent's rebase is not taken, even when it got to the end of it.
    if (auto restored = restore_branch(repo, start); !restored)
      return std::unexpected(
          std::move(ran.error())
              .because("and the branch could not be put back at " + start.head + ": " + restored.error().display()));
    return std::unexpected(ran.error());
  }
  // During a rebase HEAD is detached; an agent that checked out a branch meanwhile has
  // left the rebase.
  if (operation_in_progress(repo) == std::optional<std::string>("rebase")) {
    const CapturedOutput symbolic = VR_TRY(captured(git(repo.worktree).args({"symbolic-ref", "-q", "HEAD"})));
    if (symbolic.status.success())
      return std::unexpected(OpsError::message("stopped after the " + std::string(resolver) + ": it checked out " +
                                               trimmed_stdout(symbolic) +
                                               " in the middle of the rebase; the rebase was aborted"));
  }
  VR_TRY(finish_rebase(repo));
  started.ended();
  const RebaseLoss loss = VR_TRY(check_rebase(repo, start, *repo.head));
  if (loss.any()) return std::unexpected(undo_lossy_rebase(repo, start, loss, onto));
  std::string stat = VR_TRY(resolution_stat(repo, onto_commit, conflicts));
  return RebaseReport{conflicts, std::move(stat)};
}

}  // namespace

std::string conflict_task(const std::vector<std::string>& paths, const std::string& onto) {
  return "Resolve git rebase conflicts.\n\nConflicts:\n" + join(paths, "\n") + "\n\nA rebase onto " + onto +
         " stopped on these files and is still in progress. Edit each one so that it keeps what both sides "
         "meant and no conflict marker (<<<<<<<, =======, >>>>>>>) is left. If you can run git, stage each "
         "file with `git add` and continue with `GIT_EDITOR=true git rebase --continue` until the rebase is "
         "done; otherwise leave the files resolved and vantorel continues the rebase. Do not abort the rebase, "
         "switch branches or push.";
}

std::expected<RebaseReport, OpsError> rebase_with_recovery(const std::string& worktree, const RebaseRequest& request) {
  Repository repo = VR_TRY(open_repository(worktree));
  return rebase_onto(repo, request);
}

std::expected<RebasedBranch, OpsError> rebase_branch(const std::string& worktree,
                                                     const std::optional<std::string>& onto, bool push) {
  const std::string target = onto ? *onto : "origin/" + VR_TRY(get_default_branch(worktree));
  RebaseReport report = VR_TRY(rebase_with_recovery(worktree, RebaseRequest{.onto = target, .push = push}));
  return RebasedBranch{target, std::move(report)};
}

std::expected<RebaseReport, OpsError> rebase_onto(Repository& repo, const RebaseRequest& request) {
  // A merge, cherry-pick or rebase the user has under way is theirs: never abort it or
  // hand it to an agent.
  if (const std::optional<std::string> operation = operation_in_progress(repo))
    return std::unexpected(OpsError::message("a " + *operation + " is in progress; finish or abort it first"));

  enter_stage("rebase");
  constexpr std::string_view remote_prefix = "origin/";
  if (request.onto.size() >= remote_prefix.size() && request.onto.starts_with(remote_prefix))
    (void)fetch(repo.worktree, "origin", request.onto.substr(remote_prefix.size()));  // best effort

  const std::optional<std::string> head_before = repo.head;
  // After a stacked parent's squash merge, only the branch's own commits are replayed.
  const std::optional<std::string> own_commits_after =
      request.onto.starts_with(remote_prefix) ? VR_TRY(squashed_parent_tip(repo, request.onto)) : std::nullopt;
  // git writes over ignored files without a word when it checks `onto` out: refuse first.
  VR_TRY(refuse_if_in_the_way(repo.worktree, "HEAD", request.onto, "rebasing onto " + request.onto));
  RebaseReport report;
  {
    StartedRebase started(repo.worktree);
    const Autostash autostash = request.just_committed ? Autostash::off : Autostash::as_configured;
    const RebaseRun first = VR_TRY(run_rebase(started, repo.worktree, request.onto, own_commits_after, autostash));
    switch (first.kind) {
      case RebaseRun::Kind::completed: break;
      case RebaseRun::Kind::failed: return std::unexpected(rebase_failed());
      case RebaseRun::Kind::autostash_conflict:
        return std::unexpected(
            OpsError::message("rebased onto " + request.onto +
                              ", but the uncommitted changes that rebase.autoStash set aside conflict with it in: " +
                              join(first.conflicts, ", ") + "; they are kept in `git stash list`; not pushed"));
      case RebaseRun::Kind::stopped:
        report = VR_TRY(recover(repo, started, request.onto, own_commits_after, first.conflicts));
        break;
    }
  }
  VR_TRY(reread_head(repo));
  if (own_commits_after && repo.branch) {
    forget_parent(repo.worktree, *repo.branch);
    repo.parent_tip.reset();
  }
  if (request.push) VR_TRY(push_after_rewrite(repo, head_before));
  return report;
}

std::expected<void, OpsError> push_after_rewrite(Repository& repo, const std::optional<std::string>& head_before) {
  if (repo.head == head_before) return publish(repo);  // nothing was rewritten
  std::optional<std::string> lease;
  // The lease is on the branch where the push goes, as it was before the rewrite.
  if (repo.pushed_commit && head_before &&
      (repo.pushed_commit == head_before || VR_TRY(is_ancestor(repo.worktree, *repo.pushed_commit, *head_before))))
    lease = repo.pushed_commit;
  return push_branch(repo, lease);
}

}  // namespace vantorel::ops
