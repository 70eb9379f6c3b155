#include "ops/workflows/commit.h"

#include "base/text.h"
#include "ops/gh/pull_requests.h"
#include "ops/git/operations.h"
#include "ops/git/prepared_index.h"
#include "ops/git/queries.h"
#include "ops/git/runner.h"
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

// Whether a commit was made; pushes it (with a draft pull request) when asked.
std::expected<bool, OpsError> push_after_commit(Repository& repo, const CommitOptions& options, bool committed) {
  if (!committed) return false;
  VR_TRY(push_and_open_draft(repo, options));
  return true;
}

// Lints (the staged version when only what is staged is committed) and stages what the
// commit takes into a copy of the index named `index_name`; the user's index is untouched.
std::expected<PreparedIndex, OpsError> prepare_commit(Repository& repo, const CommitOptions& options,
                                                      std::string_view index_name) {
  // Lint first, so that the lint agent's fixes are part of the commit (it may commit them
  // itself when everything is committed; the index is copied after it).
  if (options.lint && options.add) VR_TRY(lint_with_fix(repo));
  PreparedIndex index = VR_TRY(PreparedIndex::copy_of(repo, index_name));
  if (options.lint && !options.add) VR_TRY(lint_staged_with_fix(repo, index));
  if (options.add) VR_TRY(run(index.git().args({"add", "-A"})));
  return index;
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
  PreparedIndex::discard_draft(repo);
  if (!VR_TRY(has_changes_to_commit(repo.worktree))) return std::nullopt;
  PreparedIndex index = VR_TRY(prepare_commit(repo, options, PreparedIndex::draft_name));
  const std::optional<std::string> diff = VR_TRY(staged_diff(repo, index.git()));
  if (!diff) return std::nullopt;
  const MessagePayload payload = VR_TRY(generate_commit_message(repo, *diff, hint));
  // What the draft describes is what commit_draft commits.
  VR_TRY(index.keep(repo.head));
  return commit_message_text(payload, options.task, options.flow_parents);
}

std::expected<bool, OpsError> commit_draft(Repository& repo, const std::string& message, const CommitOptions& options) {
  std::optional<PreparedIndex> index = PreparedIndex::left_by_draft(repo);
  if (!index) return std::unexpected(OpsError::message("no draft to commit; ask for one again"));
  if (index->head() != repo.head)
    return std::unexpected(
        OpsError::message("HEAD moved while the draft was open; nothing was committed; ask for a new draft"));
  if (!VR_TRY(has_staged_changes(index->git()))) return false;
  VR_TRY(index->commit(message));
  VR_TRY(reread_head(repo));
  VR_TRY(push_and_open_draft(repo, options));
  return true;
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
  PreparedIndex index = VR_TRY(prepare_commit(repo, options, "vr-commit-index"));
  bool committed = repo.head != head_before;  // the lint agent committed its work itself
  std::optional<std::string> message = options.message;
  if (message && !VR_TRY(has_staged_changes(index.git()))) message.reset();
  if (!options.message) {
    if (const std::optional<std::string> diff = VR_TRY(staged_diff(repo, index.git()))) {
      const std::optional<std::string> head_before_message = repo.head;
      const MessagePayload payload = VR_TRY(generate_commit_message(repo, *diff));
      // The agent writing the message may have committed the changes itself: its commit
      // counts, and what was prepared here is dropped with the index.
      if (repo.head != head_before_message) return push_after_commit(repo, options, true);
      message = commit_message_text(payload, options.task, options.flow_parents);
    }
  }
  if (message) {
    VR_TRY(index.commit(*message));
    VR_TRY(reread_head(repo));
    committed = true;
  }
  return push_after_commit(repo, options, committed);
}

}  // namespace vantorel::ops
