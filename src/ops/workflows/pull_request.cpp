/*
 * Brings the current branch's pull request up to date. create_or_update_pr opens the repository
 * and checks gh, then update_pull_request lints, syncs the default branch, commits and pushes, and
 * rebases onto origin's default branch when behind. It then hands off to create_pr or update_pr,
 * depending on whether open_pr finds an open pull request. Both helpers end by opening the pull
 * request's URL and return a PrOutcome whose flags tell a creation from an update.
 */
#include "ops/workflows/pull_request.h"

#include "ops/gh/pull_requests.h"
#include "ops/git/queries.h"
#include "ops/git/rebase.h"
#include "ops/git/runner.h"
#include "ops/messages/messages.h"
#include "ops/notes.h"
#include "ops/workflows/commit.h"
#include "ops/workflows/lint.h"
#include "ops/workflows/rebase_recovery.h"

namespace vantorel::ops {
namespace {

// pr_create yields only the URL, so open_pr is asked again for the new pull request's number and
// draft state; a draft is then marked ready.
std::expected<PrOutcome, OpsError> create_pr(Repository& repo, const std::string& default_branch) {
  const MessagePayload message = VR_TRY(generate_pr_message(repo, default_branch));
  const std::string base = VR_TRY(pr_base_branch(repo, default_branch));
  const std::string url = VR_TRY(pr_create(repo, message.title, message.body, base));
  const std::optional<GhPr> created = VR_TRY(open_pr(repo));
  if (created && created->is_draft) VR_TRY(pr_ready(repo.worktree, created->number));
  open_url(url);
  return PrOutcome{url, true, false};
}

std::expected<PrOutcome, OpsError> update_pr(Repository& repo, const GhPr& pr, bool refresh,
                                             const std::string& default_branch) {
  // Nothing is regenerated when no refresh was asked for, the pull request is already ready, and
  // no commit is unpushed; the outcome then has both flags false.
  if (!refresh && !pr.is_draft && !VR_TRY(has_unpushed_commits(repo))) {
    open_url(pr.url);
    return PrOutcome{pr.url, false, false};
  }
  // When gh returns the pull request's diff, the message is written from it; otherwise it is
  // written from the branch against the default branch.
  const std::optional<std::string> diff = VR_TRY(pr_diff(repo.worktree, pr.number));
  const MessagePayload message =
      VR_TRY(diff ? generate_pr_message_for_diff(repo, *diff) : generate_pr_message(repo, default_branch));
  VR_TRY(pr_edit(repo.worktree, pr.number, message.title, message.body));
  if (pr.is_draft) VR_TRY(pr_ready(repo.worktree, pr.number));
  open_url(pr.url);
  return PrOutcome{pr.url, false, true};
}

// Syncs origin's default branch where the main checkout has it checked out.
std::expected<void, OpsError> sync_default(const Repository& repo, const std::string& default_branch) {
  enter_stage("sync");
  const SyncOutcome synced = VR_TRY(sync_default_branch(repo.root, default_branch));
  // A sync that did not happen becomes the workflow's error, built by sync_refusal.
  if (!synced.synced()) return std::unexpected(sync_refusal(synced, default_branch));
  return {};
}

}  // namespace

std::expected<PrOutcome, OpsError> create_or_update_pr(const std::string& repo, const PrOptions& options) {
  Repository opened = VR_TRY(open_repository(repo));
  VR_TRY(require_gh(opened.worktree));
  return update_pull_request(opened, options);
}

std::expected<PrOutcome, OpsError> update_pull_request(Repository& repo, const PrOptions& options) {
  // The branch name is discarded; only a failure of branch_of matters here, and it stops the
  // workflow.
  VR_TRY(branch_of(repo));
  const std::string default_branch = VR_TRY(default_branch_of(repo));
  if (options.lint) VR_TRY(lint_with_fix(repo));
  VR_TRY(sync_default(repo, default_branch));
  // Lint is off because it already ran above when options.lint asked for it.
  VR_TRY(commit_changes(repo, CommitOptions{.add = true, .lint = false, .push = true, .create_draft_pr = false}));
  // Rebases only when the branch is at least one commit behind origin's default branch;
  // rebase_onto also pushes the rewritten branch.
  if (VR_TRY(behind_count(repo, default_branch)) >= 1)
    VR_TRY(rebase_onto(repo, RebaseRequest{.onto = "origin/" + default_branch, .push = true}));
  enter_stage("pull request");
  const std::optional<GhPr> existing = VR_TRY(open_pr(repo));
  if (!existing) return create_pr(repo, default_branch);
  return update_pr(repo, *existing, options.refresh, default_branch);
}

}  // namespace vantorel::ops
