#include "ops/workflows/stacks.h"

#include "base/text.h"
#include "ops/gh/pull_requests.h"
#include "ops/git/queries.h"
#include "ops/git/runner.h"

namespace vantorel::ops {
namespace {

std::string parent_key(const std::string& branch) { return "branch." + branch + ".vantorelParent"; }

// The parent the branch was started on: as recorded, else the branch it tracks (another
// branch of this repository or of origin).
std::expected<std::optional<std::string>, OpsError> parent_of(const Repository& repo) {
  const std::string& branch = *repo.branch;
  if (repo.parent_tip) {
    const CapturedOutput recorded = VR_TRY(captured(git(repo.worktree).args({"config", "--get", parent_key(branch)})));
    if (recorded.status.success() && !trimmed_stdout(recorded).empty()) return trimmed_stdout(recorded);
  }
  return tracked_parent(repo, repo.default_branch.value_or(""));
}

}  // namespace

std::expected<void, OpsError> record_parent(const std::string& worktree, const std::string& child,
                                            const std::string& parent, const std::string& tip) {
  VR_TRY(run(git(worktree).args({"update-ref", parent_tip_ref(child)}).value(tip)));
  VR_TRY(run(git(worktree).args({"config", parent_key(child)}).value(parent)));
  return {};
}

void forget_parent(const std::string& worktree, const std::string& child) {
  (void)captured(git(worktree).args({"update-ref", "-d", parent_tip_ref(child)}));
  (void)captured(git(worktree).args({"config", "--unset", parent_key(child)}));
}

std::expected<std::optional<std::string>, OpsError> squashed_parent_tip(Repository& repo, const std::string& onto) {
  if (!repo.branch || !repo.head) return std::nullopt;
  const std::optional<std::string> parent = VR_TRY(parent_of(repo));
  if (!parent || !command_exists("gh")) return std::nullopt;
  // The parent is the user's, published where the branch is.
  const PullRequestHead parent_head = VR_TRY(pull_request_head(repo, *parent, repo.push_remote));
  const std::optional<std::string> merged_head = VR_TRY(merged_pr_head(repo.worktree, parent_head));
  if (!merged_head) return std::nullopt;  // not merged through a pull request (yet)
  const std::string tip = repo.parent_tip.value_or(*merged_head);
  // Only while the branch still holds the parent's commits and the base does not.
  if (!VR_TRY(is_ancestor(repo.worktree, tip, *repo.head)) || VR_TRY(is_ancestor(repo.worktree, tip, onto)))
    return std::nullopt;
  return tip;
}

}  // namespace vantorel::ops
