#include "ops/workflows/commit.h"

#include <cctype>
#include <filesystem>

#include "base/files.h"
#include "base/text.h"
#include "ops/gh/pull_requests.h"
#include "ops/gh/review_replies.h"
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

// Stages everything but the agent's replies to a review, which are vr's bookkeeping until
// they are posted, not part of the work: committed, they would show in the pull request and
// leave a deletion behind. A linked scratch holds no replies vr reads (and git refuses a
// pathspec through a link).
Command stage_the_work(const Repository& repo, Command add) {
  add.args({"add", "-A"});
  if (scratch_is_a_folder(repo.worktree)) add.args({"--", ":/", std::string(":(top,exclude)") + review_replies_file});
  return add;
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
  if (options.add) VR_TRY(run(stage_the_work(repo, index.git())));
  return index;
}

// The last draft shown to the user, kept beside the index until a commit is made: what a
// later --again "HINT" is about.
std::filesystem::path draft_note(const Repository& repo) { return below(repo.git_dir, "vr-draft-message"); }

std::optional<std::string> last_draft(const Repository& repo) {
  auto text = read_file_limited(draft_note(repo), 1 << 20);
  if (!text || is_blank(*text)) return std::nullopt;
  return std::move(*text);
}

void remember_draft(const Repository& repo, const std::string& message) {
  (void)write_file_atomically(draft_note(repo), message);
}

void forget_draft(const Repository& repo) {
  std::error_code ignored;
  std::filesystem::remove(draft_note(repo), ignored);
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

namespace {

// Whether `paragraph` is a block of git trailers ("Key: value" lines, or continuation
// lines starting with white space), as `git interpret-trailers` reads the last one.
bool is_trailer_block(std::string_view paragraph) {
  bool any = false;
  for (const std::string_view line : split_lines(paragraph)) {
    if (line.empty()) continue;
    if (line.front() == ' ' || line.front() == '\t') {
      if (!any) return false;
      continue;
    }
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos || colon == 0) return false;
    for (const char c : line.substr(0, colon))
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
    any = true;
  }
  return any;
}

}  // namespace

std::string commit_message_text(const CommitMessage& message, const std::string& task,
                                const std::vector<std::string>& flow_parents) {
  if (!message.repository_rules) return commit_message_text(message.payload, task, flow_parents);
  std::string trailer = "Vr-Task: ";
  if (!flow_parents.empty()) trailer += join(flow_parents, " ") + " ";
  trailer += task;
  std::string text = message.payload.title;
  const std::string_view body = trim(message.payload.body);
  if (body.empty()) return text + "\n\n" + trailer;
  text += "\n\n" + std::string(body);
  const std::size_t last_break = body.rfind("\n\n");
  const std::string_view last = last_break == std::string_view::npos ? body : body.substr(last_break + 2);
  // One trailer block: a second one after a blank line would hide the body's own.
  return text + (is_trailer_block(last) ? "\n" : "\n\n") + trailer;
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
  // A hint is about the draft the user read last: the agent is shown it.
  const std::optional<std::string> earlier = hint ? last_draft(repo) : std::nullopt;
  const CommitMessage written = VR_TRY(generate_commit_message(repo, *diff, hint, earlier));
  // What the draft describes is what commit_draft commits.
  VR_TRY(index.keep(repo.head));
  std::string message = commit_message_text(written, options.task, options.flow_parents);
  remember_draft(repo, message);
  return message;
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
  forget_draft(repo);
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
      const CommitMessage written = VR_TRY(generate_commit_message(repo, *diff));
      // The agent writing the message may have committed the changes itself: its commit
      // counts, and what was prepared here is dropped with the index.
      if (repo.head != head_before_message) return push_after_commit(repo, options, true);
      message = commit_message_text(written, options.task, options.flow_parents);
    }
  }
  if (message) {
    VR_TRY(index.commit(*message));
    VR_TRY(reread_head(repo));
    forget_draft(repo);
    committed = true;
  }
  return push_after_commit(repo, options, committed);
}

}  // namespace vantorel::ops
