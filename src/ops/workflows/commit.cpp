#include "ops/workflows/commit.h"

#include "base/text.h"
#include "ops/gh/pull_requests.h"
#include "ops/git/operations.h"
#include "ops/git/queries.h"
#include "ops/notes.h"
#include "ops/workflows/lint.h"

namespace vantorel::ops {
namespace {

std::expected<void, OpsError> push_and_open_draft(const std::string& repo, const CommitOptions& options) {
  if (!options.push) return {};
  VR_TRY(push_current_branch(repo));
  if (options.create_draft_pr) VR_TRY(ensure_draft_pr(repo));
  return {};
}

}  // namespace

std::string commit_message_text(const MessagePayload& payload, const std::string& task,
                                const std::vector<std::string>& flow_parents) {
  std::string text = "vr ";
  if (!flow_parents.empty()) text += join(flow_parents, " ") + " ";
  text += task + ": " + payload.title;
  if (!is_blank(payload.body)) text += "\n\n" + payload.body;
  return text;
}

std::expected<bool, OpsError> commit_workflow(const std::string& repo, const CommitOptions& options) {
  if (VR_TRY(is_clean(repo))) {
    VR_TRY(push_and_open_draft(repo, options));
    return false;
  }
  // `git add -A` would mark conflicts as resolved, markers and all.
  if (!VR_TRY(unmerged_paths(repo)).empty())
    return std::unexpected(OpsError::message("unresolved conflicts; resolve them before committing"));
  enter_stage("commit");
  if (options.add) VR_TRY(stage_all(repo));
  if (options.lint) VR_TRY(lint_with_fix(repo));
  if (!VR_TRY(has_staged_changes(repo))) return false;
  std::string message;
  if (options.message) {
    message = *options.message;
  } else {
    const MessagePayload payload = VR_TRY(generate_commit_message(repo));
    message = commit_message_text(payload, options.task, options.flow_parents);
  }
  VR_TRY(commit(repo, message));
  VR_TRY(push_and_open_draft(repo, options));
  return true;
}

}  // namespace vantorel::ops
