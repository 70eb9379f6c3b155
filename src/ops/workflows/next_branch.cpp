#include "ops/workflows/next_branch.h"

#include <unistd.h>

#include "base/files.h"
#include "base/text.h"
#include "engine/config/branch_names.h"
#include "engine/config/config.h"
#include "ops/gh/pull_requests.h"
#include "ops/git/operations.h"
#include "ops/git/queries.h"
#include "ops/git/rebase.h"
#include "ops/git/runner.h"
#include "ops/messages/messages.h"
#include "ops/notes.h"
#include "ops/workflows/commit.h"
#include "ops/workflows/pull_request.h"
#include "ops/workflows/rebase_recovery.h"

namespace vantorel::ops {
namespace {

// When the branch's pull request was merged already, the work goes on from origin's
// default branch: checked out and synced here, or, when another worktree has it checked
// out (the main checkout, seen from a linked worktree), at origin's commit, detached.
// Returns whether it moved there.
std::expected<bool, OpsError> leave_merged_branch(const std::string& repo, const std::string& default_name) {
  const std::optional<std::uint64_t> number = VR_TRY(pr_number(repo));
  if (!number) return false;
  const std::optional<std::string> state = VR_TRY(pr_state(repo, *number));
  if (!state || ascii_upper(*state) != "MERGED") return false;
  enter_stage("sync");
  if (!VR_TRY(worktree_with_branch(repo, default_name))) {
    VR_TRY(checkout_and_sync(repo, default_name));
    return true;
  }
  if (!VR_TRY(is_clean(repo))) return std::unexpected(OpsError::message("working tree dirty; sync aborted"));
  VR_TRY(fetch(repo, "origin", default_name));
  VR_TRY(checked(git(repo).args({"checkout", "--detach", "refs/remotes/origin/" + default_name})));
  return true;
}

// Runs gh with its output shown on the terminal once it ends, and kept for the caller.
std::expected<CapturedOutput, OpsError> run_shown(const Command& command) {
  CapturedOutput output = VR_TRY(captured(command));
  write_all(STDOUT_FILENO, output.stdout_bytes);
  write_all(STDERR_FILENO, output.stderr_bytes);
  return output;
}

std::expected<void, OpsError> handle_pull_request(const std::string& repo, const NextOptions& options) {
  std::optional<std::uint64_t> number = VR_TRY(pr_number(repo));
  if (number) {
    VR_TRY(finalize_pr(repo, *number));
    if (options.block) VR_TRY(wait_for_merge(repo, *number));
    return {};
  }
  if (!options.create_pr) return {};
  VR_TRY(create_or_update_pr(repo, PrOptions{.refresh = true, .lint = false}));
  number = VR_TRY(pr_number(repo));
  if (number) VR_TRY(finalize_pr(repo, *number));
  return {};
}

std::expected<std::string, OpsError> fresh_branch_name(const std::string& repo, const std::string& hint) {
  const engine::Config config = engine::config_or_default(std::filesystem::path(repo));
  auto generated = engine::generate_branch_name(hint, config.branch_names, repo);
  if (!generated)
    return std::unexpected(OpsError::message("failed to generate branch name: " +
                                             GitError::io_error(generated.error().message).display()));
  std::string name = *generated;
  while (branch_exists(repo, name)) name += "." + engine::random_branch_words();
  return name;
}

// Whether origin's copy of `branch` can be deleted without losing work: pull requests
// based on it are moved onto the default branch first (GitHub closes them for good when
// their base goes), and a branch that holds commits the local one lacks (a collaborator's
// push) is kept. Says why when it keeps it.
std::expected<bool, OpsError> origin_branch_may_go(const std::string& root, const std::string& branch) {
  if (reads_as_option(branch)) return true;  // delete_remote_branch refuses it anyway
  const std::string default_name = VR_TRY(get_default_branch(root));
  if (command_exists("gh") && !retarget_pull_requests(root, branch, default_name)) {
    VR_LOG(workflow_log_target, log::Level::warn,
           "kept the branch on origin: pull requests based on it could not be moved", log::Field{"branch", branch});
    return false;
  }
  (void)fetch(root, "origin", branch);
  auto remote = captured(git(root).args({"rev-parse", "--verify", "--quiet", "refs/remotes/origin/" + branch}));
  if (!remote || !remote->status.success()) return true;
  const std::string remote_commit(trim(text_of(remote->stdout_bytes)));
  if (VR_TRY(is_ancestor(root, remote_commit, "refs/heads/" + branch))) return true;
  VR_LOG(workflow_log_target, log::Level::warn, "kept the branch on origin: it holds commits the local branch lacks",
         log::Field{"branch", branch});
  return false;
}

}  // namespace

std::expected<void, OpsError> finalize_pr(const std::string& repo, std::uint64_t number) {
  enter_stage("merge");
  const MessagePayload message = VR_TRY(generate_pr_message(repo));
  const std::string id = std::to_string(number);
  (void)attached(gh(repo).args({"pr", "edit", id, "--title", message.title, "--body", message.body}));
  CapturedOutput merged =
      VR_TRY(run_shown(merge_command(repo, number, MergeWhen::automatically, message.title, message.body)));
  // GitHub refuses auto-merge for a pull request that can be merged at once: merge it.
  if (!merged.status.success() && refused_as_already_mergeable(merged.stderr_bytes))
    merged = VR_TRY(run_shown(merge_command(repo, number, MergeWhen::now, message.title, message.body)));
  if (!merged.status.success()) return std::unexpected(OpsError::message("failed to enable auto-merge"));
  return {};
}

std::expected<std::string, OpsError> next_branch(const std::string& repo, const NextOptions& options) {
  const std::string root = main_checkout_root_or_self(repo);
  const std::string default_name = VR_TRY(get_default_branch(root));
  const std::optional<std::string> current = VR_TRY(current_branch(repo));
  if (!current) return std::unexpected(OpsError::message("not on a branch"));
  if (*current == default_name) return std::unexpected(OpsError::message("cannot run next from " + *current));

  // On a merged branch there is nothing left to commit, rebase or merge: the new branch
  // starts from origin's default branch.
  if (!VR_TRY(leave_merged_branch(repo, default_name))) {
    VR_TRY(commit_workflow(repo, CommitOptions{.add = true, .lint = false, .push = true, .create_draft_pr = true}));
    if (options.rebase)
      VR_TRY(rebase_with_recovery(repo, RebaseRequest{.onto = "origin/" + default_name, .push = true}));
    VR_TRY(handle_pull_request(repo, options));
  }

  std::string hint = *current;
  if (options.wave_name)
    hint = *options.wave_name;
  else if (std::optional<std::string> suffix = worktree_suffix(repo))
    hint = *suffix;
  enter_stage("new branch");
  const std::string name = VR_TRY(fresh_branch_name(repo, hint));
  VR_TRY(create_branch(repo, name));
  VR_TRY(push_with_upstream(repo, "origin", name));
  return name;
}

std::expected<void, OpsError> abandon_branch(const std::string& repo, const AbandonOptions& options) {
  const std::string root = main_checkout_root_or_self(repo);
  std::string branch;
  if (options.branch) {
    branch = *options.branch;
  } else {
    const std::optional<std::string> current = VR_TRY(current_branch(repo));
    if (!current) return std::unexpected(OpsError::message("not on a branch"));
    branch = *current;
  }
  // Throwing away the default branch is never what abandoning a piece of work means, and
  // deleting it on origin would take it from everyone.
  if (branch == VR_TRY(get_default_branch(root)))
    return std::unexpected(OpsError::message("cannot abandon " + branch + ", the default branch"));
  const std::optional<std::string> worktree = VR_TRY(worktree_for_branch(root, branch));
  if (!worktree) return std::unexpected(OpsError::message("no worktree found for '" + branch + "'"));
  if (!VR_TRY(is_clean(*worktree)) && !options.force)
    return std::unexpected(OpsError::message("uncommitted changes; use --force"));

  // Every removal is tried, whatever happened to the ones before; only the branch on
  // origin is kept when deleting it would lose someone's work.
  (void)attached(gh(root).args({"pr", "close"}).value(branch));
  if (VR_TRY(origin_branch_may_go(root, branch))) (void)delete_remote_branch(root, "origin", branch);
  if (!worktree_remove(root, *worktree))
    VR_LOG(workflow_log_target, log::Level::warn, "could not remove the worktree", log::Field{"path", *worktree});
  if (!delete_local_branch(root, branch))
    VR_LOG(workflow_log_target, log::Level::warn, "could not delete the local branch", log::Field{"branch", branch});
  return {};
}

}  // namespace vantorel::ops
