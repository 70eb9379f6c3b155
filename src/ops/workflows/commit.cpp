#include "ops/workflows/commit.h"

#include "base/text.h"
#include "ops/gh/pull_requests.h"
#include "ops/git/operations.h"
#include "ops/git/queries.h"
#include "ops/notes.h"
#include "ops/workflows/lint.h"

namespace vantorel::ops {
namespace {

std::expected<void, OpsError> push_and_open_draft(Repository& repo, const CommitOptions& options) {
  if (!options.push) return {};
  VR_TRY(publish(repo));
  if (options.create_draft_pr) VR_TRY(ensure_draft_pr(repo));
  return {};
}

// Whether the worktree has anything to commit; refuses unresolved conflicts (`git add -A`
// would mark them resolved, markers and all).
std::expected<bool, OpsError> has_changes_to_commit(const std::string& worktree) {
  const TreeStatus status = VR_TRY(tree_status(worktree));
  if (status.clean) return false;
  if (!status.unmerged.empty())
    return std::unexpected(OpsError::message("unresolved conflicts; resolve them before committing"));
  return true;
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
  Repository opened = VR_TRY(open_repository(repo));
  return commit_changes(opened, options);
}

std::expected<std::optional<std::string>, OpsError> draft_commit_message(Repository& repo, const CommitOptions& options,
                                                                         const std::optional<std::string>& hint) {
  if (!VR_TRY(has_changes_to_commit(repo.worktree))) return std::nullopt;
  if (options.lint) VR_TRY(lint_with_fix(repo));
  if (options.add) VR_TRY(stage_all(repo.worktree));
  const std::optional<std::string> diff = VR_TRY(staged_diff(repo));
  if (!diff) return std::nullopt;
  const MessagePayload payload = VR_TRY(generate_commit_message(repo, *diff, hint));
  return commit_message_text(payload, options.task, options.flow_parents);
}

std::expected<void, OpsError> commit_staged(Repository& repo, const std::string& message) {
  VR_TRY(commit(repo.worktree, message));
  VR_TRY(reread_head(repo));
  return {};
}

std::expected<void, OpsError> publish(Repository& repo) {
  if (repo.upstream && repo.head && repo.pushed_commit == repo.head) return {};
  return push_branch(repo);
}

std::expected<bool, OpsError> commit_changes(Repository& repo, const CommitOptions& options) {
  if (!VR_TRY(has_changes_to_commit(repo.worktree))) {
    VR_TRY(push_and_open_draft(repo, options));
    return false;
  }
  enter_stage("commit");
  const std::optional<std::string> head_before = repo.head;
  if (options.lint) VR_TRY(lint_with_fix(repo));
  if (options.add) VR_TRY(stage_all(repo.worktree));
  bool committed = repo.head != head_before;  // the lint agent committed its work itself
  bool staged = false;
  std::string message;
  if (options.message) {
    staged = VR_TRY(has_staged_changes(repo.worktree));
    message = *options.message;
  } else if (const std::optional<std::string> diff = VR_TRY(staged_diff(repo))) {
    staged = true;
    const std::optional<std::string> head_before_message = repo.head;
    const MessagePayload payload = VR_TRY(generate_commit_message(repo, *diff));
    message = commit_message_text(payload, options.task, options.flow_parents);
    // The agent writing the message may have committed the changes itself.
    if (repo.head != head_before_message) {
      committed = true;
      staged = VR_TRY(has_staged_changes(repo.worktree));
    }
  }
  if (staged) {
    VR_TRY(commit_staged(repo, message));
    committed = true;
  }
  if (!committed) return false;
  VR_TRY(push_and_open_draft(repo, options));
  return true;
}

}  // namespace vantorel::ops
