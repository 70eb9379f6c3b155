#include "ops/workflows/next_branch.h"

#include "base/files.h"
#include "base/text.h"
#include "engine/config/branch_names.h"
#include "ops/gh/pull_request_head.h"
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
#include "ops/workflows/stacks.h"

namespace vantorel::ops {
namespace {

// Commits of the branch that its merged pull request did not take (made after the merge):
// the range from the pull request's head, else from the pushed branch, to HEAD, one line
// each ("abc1234 subject"). None when neither is known here.
std::expected<std::vector<std::string>, OpsError> commits_after_merge(Repository& repo) {
  std::optional<std::string> merged = VR_TRY(merged_pr_head(repo.worktree, VR_TRY(pull_request_head(repo))));
  if (merged &&
      !VR_TRY(captured(git(repo.worktree).args({"cat-file", "-e"}).value(*merged + "^{commit}"))).status.success())
    merged.reset();  // a commit this clone never saw
  const std::optional<std::string> base = merged ? merged : repo.pushed_commit;
  if (!base || !repo.head) return std::vector<std::string>{};
  const std::string listing = VR_TRY(
      run(git(repo.worktree).args({"log", "--no-show-signature", "--format=%h %s"}).value(*base + ".." + *repo.head)));
  std::vector<std::string> commits;
  for (const std::string_view line : split_lines(listing))
    if (!line.empty()) commits.emplace_back(line);
  return commits;
}

// The pull request was merged already: the work goes on from origin's default branch,
// checked out and synced here, or, when another worktree has it checked out (the main
// checkout, seen from a linked worktree), at origin's commit, detached. Refused, before
// anything changes, when the branch holds commits the merge did not take or the worktree
// holds changes: both would be left behind.
std::expected<void, OpsError> leave_merged_branch(Repository& repo, const std::string& branch,
                                                  const std::string& default_branch) {
  if (const std::vector<std::string> left = VR_TRY(commits_after_merge(repo)); !left.empty())
    return std::unexpected(OpsError::message(
        "the pull request of " + branch + " was merged, but " + branch + " has commits it did not take (" +
        join(left, "; ") + "); move them to a branch of their own (git switch -c NAME), then run next again; " +
        "nothing was changed"));
  enter_stage("sync");
  const std::optional<WorktreeEntry> holder = VR_TRY(worktree_with_branch(repo.worktree, default_branch));
  if (!holder) {
    VR_TRY(checkout_and_sync(repo.worktree, default_branch));
  } else {
    if (!VR_TRY(tree_status(repo.worktree)).clean)
      return std::unexpected(OpsError::message("working tree dirty; sync aborted"));
    VR_TRY(fetch(repo.worktree, std::string(origin), default_branch));
    const std::string remote = "refs/remotes/origin/" + default_branch;
    VR_TRY(refuse_if_in_the_way(repo.worktree, "HEAD", remote, "switching to origin/" + default_branch));
    VR_TRY(run(git(repo.worktree).args({"checkout", "--detach", remote})));
  }
  VR_TRY(reread_head(repo));
  return {};
}

std::expected<void, OpsError> handle_pull_request(Repository& repo, std::optional<GhPr> pr, const NextOptions& options,
                                                  const std::string& default_branch) {
  if (pr) {
    VR_TRY(finalize_pr(repo, pr->number, default_branch));
    if (options.block) VR_TRY(wait_for_merge(repo.worktree, pr->number));
    return {};
  }
  if (!options.create_pr) return {};
  VR_TRY(update_pull_request(repo, PrOptions{.refresh = true, .lint = false}));
  pr = VR_TRY(open_pr(repo));
  if (pr) VR_TRY(finalize_pr(repo, pr->number, default_branch));
  return {};
}

std::expected<std::string, OpsError> fresh_branch_name(const Repository& repo, const std::string& hint) {
  auto generated = engine::generate_branch_name(hint, repo.config.branch_names, repo.worktree);
  if (!generated)
    return std::unexpected(
        OpsError::message("failed to generate branch name: " + OpsError(generated.error()).display()));
  std::string name = *generated;
  while (branch_exists(repo.worktree, name)) name += "." + engine::random_branch_words();
  return name;
}

}  // namespace

std::expected<void, OpsError> finalize_pr(Repository& repo, std::uint64_t number, const std::string& default_branch) {
  enter_stage("merge");
  const MessagePayload message = VR_TRY(generate_pr_message(repo, default_branch));
  VR_TRY(pr_edit(repo.worktree, number, message.title, message.body));
  auto merged = merge_pr(repo.worktree, number, message.title, message.body);
  if (!merged)
    return std::unexpected(OpsError::message("failed to enable auto-merge").because(merged.error().display()));
  return {};
}

std::expected<std::string, OpsError> next_branch(const std::string& path, const NextOptions& options) {
  Repository repo = VR_TRY(open_repository(path));
  const std::string default_branch = VR_TRY(default_branch_of(repo));
  const std::string current = VR_TRY(branch_of(repo));
  if (current == default_branch) return std::unexpected(OpsError::message("cannot run next from " + current));
  if (const std::optional<std::string> operation = operation_in_progress(repo))
    return std::unexpected(OpsError::message("a " + *operation + " is in progress; finish or abort it first"));
  VR_TRY(require_gh(repo.worktree));

  // On a merged branch there is nothing left to commit, rebase or merge: the new branch
  // starts from origin's default branch.
  const std::optional<GhPr> latest = VR_TRY(latest_pr(repo));
  const bool merged = latest && latest->is("MERGED");
  if (merged) {
    VR_TRY(leave_merged_branch(repo, current, default_branch));
  } else {
    VR_TRY(commit_changes(repo, CommitOptions{.add = true, .lint = false, .push = true, .create_draft_pr = false}));
    if (options.rebase)
      VR_TRY(
          rebase_onto(repo, RebaseRequest{.onto = "origin/" + default_branch, .push = true, .just_committed = true}));
    std::optional<GhPr> open = latest && latest->is("OPEN") ? latest : std::nullopt;
    VR_TRY(handle_pull_request(repo, std::move(open), options, default_branch));
  }

  std::string hint = current;
  if (options.wave_name)
    hint = *options.wave_name;
  else if (std::optional<std::string> suffix = worktree_suffix(repo))
    hint = *suffix;
  enter_stage("new branch");
  const std::string name = VR_TRY(fresh_branch_name(repo, hint));
  VR_TRY(run(git(repo.worktree).args({"checkout", "-b"}).value(name)));
  // Started on a branch that is not merged yet: remember where it stood, for when it is
  // squash-merged.
  if (!merged && repo.head) VR_TRY(record_parent(repo.worktree, name, current, *repo.head));
  // The new branch tracks nothing yet: `git push` would take remote.pushDefault, else origin.
  const RemoteSettings* remotes = VR_TRY(remote_settings_of(repo));
  VR_TRY(push_with_upstream(repo.worktree, remotes->push_default.value_or(std::string(origin)), name));
  return name;
}

}  // namespace vantorel::ops
