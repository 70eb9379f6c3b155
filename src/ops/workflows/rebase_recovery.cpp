#include "ops/workflows/rebase_recovery.h"

#include "base/text.h"
#include "ops/git/operations.h"
#include "ops/git/queries.h"
#include "ops/git/rebase.h"
#include "ops/git/runner.h"
#include "ops/notes.h"
#include "ops/workflows/agent_step.h"

namespace vantorel::ops {
namespace {

// The commit HEAD or the upstream's remote-tracking branch is at, when there is one.
std::optional<std::string> commit_of(const std::string& worktree, const std::string& revision) {
  auto output = captured(git(worktree).args({"rev-parse", "--verify", "--quiet", revision}));
  if (!output || !output->status.success()) return std::nullopt;
  return std::string(trim(text_of(output->stdout_bytes)));
}

// What the remote branch must still hold for a forced push after this call's own rebase:
// its commit before the rebase, and only when the branch held that commit then. When the
// remote had commits the branch never took in (a collaborator's push, seen through any
// fetch), nothing is forced and the push is rejected instead of overwriting them.
std::expected<std::optional<std::string>, OpsError> lease_for_rewrite(const std::string& worktree,
                                                                      const std::optional<std::string>& head_before,
                                                                      const std::optional<std::string>& remote_before) {
  if (!head_before || !remote_before) return std::nullopt;
  if (commit_of(worktree, "HEAD") == head_before) return std::nullopt;  // nothing was rewritten
  if (!VR_TRY(is_ancestor(worktree, *remote_before, *head_before))) return std::nullopt;
  return remote_before;
}

}  // namespace

std::string conflict_task(const std::vector<std::string>& paths) {
  return "Resolve git rebase conflicts.\n\nConflicts:\n" + join(paths, "\n") +
         "\n\nFix conflicts and ensure the rebase can be retried.";
}

std::expected<void, OpsError> rebase_with_recovery(const std::string& worktree, const RebaseRequest& request) {
  // A merge, cherry-pick or rebase the user has under way is theirs: never abort it or
  // hand it to an agent.
  if (const std::optional<std::string> operation = VR_TRY(operation_in_progress(worktree)))
    return std::unexpected(OpsError::message("a " + *operation + " is in progress; finish or abort it first"));

  enter_stage("rebase");
  constexpr std::string_view origin = "origin/";
  if (request.onto.size() >= origin.size() && request.onto.starts_with(origin))
    (void)fetch(worktree, "origin", request.onto.substr(origin.size()));  // best effort

  const std::optional<std::string> head_before = commit_of(worktree, "HEAD");
  const std::optional<std::string> remote_before = commit_of(worktree, "@{upstream}");
  const RebaseOutcome first = VR_TRY(rebase(worktree, request.onto, std::nullopt));
  if (!first.success) {
    if (!first.conflicts) return std::unexpected(OpsError::message("rebase failed"));
    VR_TRY(run_fixing_agent(worktree, std::nullopt, conflict_task(*first.conflicts)));
    (void)attached(git(worktree).arg("status"));  // shows the user where things stand
    const RebaseOutcome second = VR_TRY(rebase(worktree, request.onto, std::nullopt));
    if (!second.success) return std::unexpected(OpsError::message("rebase failed"));
  }
  if (request.push)
    VR_TRY(push_current_branch(worktree, VR_TRY(lease_for_rewrite(worktree, head_before, remote_before))));
  return {};
}

}  // namespace vantorel::ops
