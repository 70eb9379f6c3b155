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

std::expected<PrOutcome, OpsError> create_pr(const std::string& repo) {
  const MessagePayload message = VR_TRY(generate_pr_message(repo));
  const std::string base = VR_TRY(pr_base_branch(repo));
  const std::string url = VR_TRY(pr_create(repo, message.title, message.body, base));
  const std::optional<GhPr> created = VR_TRY(open_pr_for_current_branch(repo));
  if (created && created->is_draft) VR_TRY(pr_ready(repo, created->number));
  open_url(url);
  return PrOutcome{url, true, false};
}

std::expected<PrOutcome, OpsError> update_pr(const std::string& repo, const GhPr& pr, bool refresh) {
  if (!refresh && !pr.is_draft && !VR_TRY(has_unpushed_commits(repo))) {
    open_url(pr.url);
    return PrOutcome{pr.url, false, false};
  }
  const std::optional<std::string> diff = VR_TRY(pr_diff(repo));
  const MessagePayload message = VR_TRY(diff ? generate_pr_message_for_diff(repo, *diff) : generate_pr_message(repo));
  VR_TRY(pr_edit(repo, pr.number, message.title, message.body));
  if (pr.is_draft) VR_TRY(pr_ready(repo, pr.number));
  open_url(pr.url);
  return PrOutcome{pr.url, false, true};
}

}  // namespace

std::expected<PrOutcome, OpsError> create_or_update_pr(const std::string& repo, const PrOptions& options) {
  if (!command_exists("gh")) return std::unexpected(OpsError::message("gh CLI not found"));
  if (options.lint) VR_TRY(lint_with_fix(repo));
  const std::string root = main_checkout_root_or_self(repo);
  const std::string default_name = VR_TRY(get_default_branch(root));
  enter_stage("sync");
  const SyncOutcome synced = VR_TRY(sync_default_branch(root, default_name));
  if (!synced.synced()) return std::unexpected(sync_refusal(synced, default_name));
  VR_TRY(commit_workflow(repo, CommitOptions{.add = true, .lint = false, .push = true, .create_draft_pr = false}));
  if (VR_TRY(behind_count(repo)) >= 1) {
    const std::string onto = "origin/" + VR_TRY(get_default_branch(main_checkout_root_or_self(repo)));
    VR_TRY(rebase_with_recovery(repo, RebaseRequest{.onto = onto, .push = true}));
  }
  enter_stage("pull request");
  const std::optional<GhPr> existing = VR_TRY(open_pr_for_current_branch(repo));
  if (!existing) return create_pr(repo);
  return update_pr(repo, *existing, options.refresh);
}

}  // namespace vantorel::ops
