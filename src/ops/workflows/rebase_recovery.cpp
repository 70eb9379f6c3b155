#include "ops/workflows/rebase_recovery.h"

#include "base/text.h"
#include "ops/git/operations.h"
#include "ops/git/rebase.h"
#include "ops/git/runner.h"
#include "ops/workflows/agent_step.h"

namespace vantorel::ops {

std::string conflict_task(const std::vector<std::string>& paths) {
  return "Resolve git rebase conflicts.\n\nConflicts:\n" + join(paths, "\n") +
         "\n\nFix conflicts and ensure the rebase can be retried.";
}

std::expected<void, OpsError> rebase_with_recovery(const std::string& worktree, const RebaseRequest& request) {
  constexpr std::string_view origin = "origin/";
  if (request.onto.size() >= origin.size() && request.onto.starts_with(origin))
    (void)fetch(worktree, "origin", request.onto.substr(origin.size()));  // best effort

  const RebaseOutcome first = VR_TRY(rebase(worktree, request.onto, std::nullopt));
  if (!first.success) {
    if (!first.conflicts) return std::unexpected(OpsError::message("rebase failed"));
    VR_TRY(run_fixing_agent(worktree, std::nullopt, conflict_task(*first.conflicts)));
    (void)run_attached(worktree, "git", {"status"});  // shows the user where things stand
    const RebaseOutcome second = VR_TRY(rebase(worktree, request.onto, std::nullopt));
    if (!second.success) return std::unexpected(OpsError::message("rebase failed"));
  }
  if (request.push) VR_TRY(push_current_branch(worktree));
  return {};
}

}  // namespace vantorel::ops
