#include "ops/workflows/abandon.h"

#include <algorithm>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "ops/gh/pull_requests.h"
#include "ops/git/operations.h"
#include "ops/git/queries.h"
#include "ops/git/rebase.h"
#include "ops/git/repository.h"
#include "ops/git/runner.h"
#include "ops/notes.h"
#include "ops/workflows/stacks.h"

namespace vantorel::ops {
namespace {

bool same_path(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

// The worktree that has `branch` checked out, when one has, refusing what abandon must not
// touch: a locked worktree, uncommitted changes (unless forced; never in the main
// checkout, which is switched to the default branch rather than removed).
std::expected<std::optional<WorktreeEntry>, OpsError> checked_out_at(const Repository& repo, const std::string& branch,
                                                                     const std::string& default_branch, bool force) {
  const std::vector<WorktreeEntry> entries = VR_TRY(list_worktrees(repo.worktree));
  // git would refuse to delete it at the end, after the pull request and origin's branch.
  if (const std::optional<std::string> busy = worktree_working_on(entries, branch))
    return std::unexpected(OpsError::message(branch + " is being rebased or bisected in " + *busy +
                                             "; finish or abort that first, then abandon it"));
  const auto found = std::ranges::find_if(entries, [&](const WorktreeEntry& entry) { return entry.branch == branch; });
  if (found == entries.end()) return std::nullopt;
  const WorktreeEntry& entry = *found;
  if (entry.locked)
    return std::unexpected(OpsError::message("the worktree of " + branch + " at " + entry.path +
                                             " is locked; unlock it first (git worktree unlock)"));
  const bool clean = VR_TRY(tree_status(entry.path)).clean;
  if (!clean && !force) return std::unexpected(OpsError::message("uncommitted changes; use --force"));
  if (same_path(entry.path, repo.root)) {
    if (!clean)
      return std::unexpected(OpsError::message(branch + " is checked out in the main checkout, which has uncommitted "
                                                        "changes; commit or stash them, then abandon it"));
    const auto holder =
        std::ranges::find_if(entries, [&](const WorktreeEntry& e) { return e.branch == default_branch; });
    if (holder != entries.end())
      return std::unexpected(OpsError::message(branch + " is checked out in the main checkout and " + default_branch +
                                               " in " + holder->path +
                                               "; switch the main checkout to another branch, "
                                               "then abandon it"));
    // The switch back to the default branch writes its files over ignored ones.
    VR_TRY(
        refuse_if_in_the_way(entry.path, "HEAD", default_branch, "switching the main checkout to " + default_branch));
  }
  return entry;
}

// Whether the copy of `branch` on `remote` (where it is pushed) can be deleted without
// losing work, and at which commit: pull requests based on it are moved onto the default
// branch first (with gh; GitHub closes them for good when their base goes), and a branch
// that holds commits the local one lacks (a collaborator's push) is kept. Absent, with a
// note, when it stays.
std::expected<std::optional<std::string>, OpsError> pushed_branch_to_delete(Repository& repo, const std::string& remote,
                                                                            const std::string& branch,
                                                                            const std::string& default_branch,
                                                                            bool with_gh) {
  if (reads_as_option(branch)) return std::nullopt;
  const Command fetch_branch = git(repo.worktree).arg("fetch").value(remote).value(branch);
  if (!VR_TRY(captured(fetch_branch)).status.success()) return std::nullopt;  // the remote has no such branch
  const std::string remote_commit(
      trim(VR_TRY(run(git(repo.worktree).args({"rev-parse", "--verify", "refs/remotes/" + remote + "/" + branch})))));
  if (!VR_TRY(is_ancestor(repo.worktree, remote_commit, "refs/heads/" + branch))) {
    VR_LOG(workflow_log_target, log::Level::warn, "kept the pushed branch: it holds commits the local branch lacks",
           log::Field{"branch", branch}, log::Field{"remote", remote});
    return std::nullopt;
  }
  if (with_gh && !VR_TRY(move_pull_requests_off(repo, branch, remote, default_branch))) {
    VR_LOG(workflow_log_target, log::Level::warn,
           "kept the pushed branch: pull requests based on it could not be moved", log::Field{"branch", branch},
           log::Field{"remote", remote});
    return std::nullopt;
  }
  return remote_commit;
}

// Closes the branch's open pull requests (those from where it is pushed, `remote`); what
// could not be done goes to `left`.
void close_pull_requests(Repository& repo, const std::string& branch, const std::string& remote, bool with_gh,
                         std::vector<std::string>& left) {
  if (!with_gh) return;
  auto prs = [&]() -> std::expected<std::vector<GhPr>, OpsError> {
    return pull_requests_of(repo.worktree, VR_TRY(pull_request_head(repo, branch, remote)), true);
  }();
  if (!prs) {
    left.push_back("look up its pull request (" + prs.error().display() + ")");
    return;
  }
  for (const GhPr& pr : *prs)
    if (auto closed = run(gh(repo.worktree).args({"pr", "close", std::to_string(pr.number)})); !closed)
      left.push_back("close pull request #" + std::to_string(pr.number) + " (" + closed.error().reason() + ")");
}

// Whether the remote-tracking branch `remote`/`branch` is known here.
bool branch_exists_on(const std::string& worktree, const std::string& remote, const std::string& branch) {
  auto found =
      captured(git(worktree).args({"show-ref", "--verify", "--quiet"}).value("refs/remotes/" + remote + "/" + branch));
  return found && found->status.success();
}

// Everything abandon checks before it changes anything, and what it would then do.
std::expected<AbandonPlan, OpsError> checked_plan(Repository& repo, const AbandonOptions& options) {
  AbandonPlan plan;
  plan.branch = options.branch ? *options.branch : VR_TRY(branch_of(repo));
  plan.default_branch = VR_TRY(default_branch_of(repo));
  const std::string& branch = plan.branch;
  // Throwing away the default branch is never what abandoning a piece of work means, and
  // deleting it on origin would take it from everyone.
  if (branch == plan.default_branch)
    return std::unexpected(OpsError::message("cannot abandon " + branch + ", the default branch"));
  if (reads_as_option(branch) || !branch_exists(repo.worktree, branch))
    return std::unexpected(OpsError::message("no branch named '" + branch + "' here"));
  const std::optional<WorktreeEntry> worktree =
      VR_TRY(checked_out_at(repo, branch, plan.default_branch, options.force));
  plan.in_main_checkout = worktree && same_path(worktree->path, repo.root);
  if (worktree && !plan.in_main_checkout) plan.worktree = worktree->path;
  plan.remote = branch == repo.branch ? repo.push_remote : VR_TRY(push_remote_of(repo.worktree, branch));
  return plan;
}

}  // namespace

std::expected<AbandonPlan, OpsError> plan_abandon(const std::string& path, const AbandonOptions& options) {
  Repository repo = VR_TRY(open_repository(path));
  AbandonPlan plan = VR_TRY(checked_plan(repo, options));
  plan.pushed = branch_exists_on(repo.worktree, plan.remote, plan.branch);
  if (command_exists("gh"))
    if (auto head = pull_request_head(repo, plan.branch, plan.remote))
      if (auto prs = pull_requests_of(repo.worktree, *head, true)) {
        plan.pull_requests.emplace();
        for (const GhPr& pr : *prs) plan.pull_requests->push_back(pr.number);
      }
  return plan;
}

std::expected<void, OpsError> abandon_branch(const std::string& path, const AbandonOptions& options) {
  Repository repo = VR_TRY(open_repository(path));
  const AbandonPlan plan = VR_TRY(checked_plan(repo, options));
  const std::string& branch = plan.branch;
  const std::string& default_branch = plan.default_branch;
  const std::string& remote = plan.remote;
  const bool in_main_checkout = plan.in_main_checkout;

  // Everything checked: from here on each removal is tried whatever the others do.
  if (in_main_checkout) {
    const Command checkout = git(repo.root).arg("checkout").value(default_branch);
    if (auto switched = run(checkout); !switched)
      return std::unexpected(OpsError::message("could not switch the main checkout to " + default_branch)
                                 .because(switched.error().reason()));
  }
  std::vector<std::string> left;
  const bool with_gh = command_exists("gh");
  close_pull_requests(repo, branch, remote, with_gh, left);
  if (const auto remote_commit = VR_TRY(pushed_branch_to_delete(repo, remote, branch, default_branch, with_gh))) {
    auto deleted = delete_branch_on(repo, remote, branch, *remote_commit);
    if (!deleted)
      left.push_back("delete " + remote + "/" + branch + " (" + deleted.error().display() + ")");
    else if (!*deleted)
      VR_LOG(workflow_log_target, log::Level::warn, "kept the pushed branch: someone pushed to it meanwhile",
             log::Field{"branch", branch}, log::Field{"remote", remote});
  }
  if (plan.worktree)
    if (auto removed = worktree_remove(repo.root, *plan.worktree); !removed)
      left.push_back("remove the worktree " + *plan.worktree + " (" + removed.error().reason() + ")");
  if (auto deleted = delete_local_branch(repo.root, branch); !deleted)
    left.push_back("delete the local branch (" + deleted.error().reason() + ")");
  else
    forget_parent(repo.root, branch);
  if (!left.empty())
    return std::unexpected(OpsError::message("abandoned " + branch + " only in part: could not " + join(left, "; ")));
  return {};
}

}  // namespace vantorel::ops
