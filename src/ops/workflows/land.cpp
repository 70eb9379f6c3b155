#include "ops/workflows/land.h"

#include <sys/stat.h>

#include <cerrno>
#include <set>

#include "base/files.h"
#include "base/text.h"
#include "ops/gh/pull_requests.h"
#include "ops/git/operations.h"
#include "ops/git/queries.h"
#include "ops/git/rebase.h"
#include "ops/git/runner.h"
#include "ops/messages/messages.h"
#include "ops/notes.h"
#include "ops/workflows/commit.h"
#include "ops/workflows/lint.h"
#include "ops/workflows/pull_request.h"
#include "ops/workflows/rebase_recovery.h"

namespace vantorel::ops {
namespace {

// Files under `folder` that history keeps: tracked, not a nested repository, and the same
// as in the last commit. Paths are relative to the worktree.
std::expected<std::vector<std::string>, GitError> committed_files(const std::string& worktree,
                                                                  const std::string& folder) {
  const CapturedOutput staged = VR_TRY(captured(git(worktree).args({"ls-files", "-z", "--stage", "--", folder})));
  const CapturedOutput changed =
      VR_TRY(captured(git(worktree).args({"diff", "--name-only", "-z", "--no-ext-diff", "HEAD", "--", folder})));
  if (!staged.status.success() || !changed.status.success()) return std::vector<std::string>{};
  const std::vector<std::string_view> changed_paths = nul_fields(changed.stdout_bytes);
  const std::set<std::string_view> differing(changed_paths.begin(), changed_paths.end());
  std::vector<std::string> files;
  for (const std::string_view entry : nul_fields(staged.stdout_bytes)) {
    // "<mode> <object> <stage>\t<path>"; mode 160000 is a nested repository.
    const std::size_t tab = entry.find('\t');
    if (tab == std::string_view::npos || entry.starts_with("160000 ")) continue;
    const std::string_view path = entry.substr(tab + 1);
    if (!differing.contains(path)) files.emplace_back(path);
  }
  return files;
}

// Removes `relative` below `worktree` and the folders it leaves empty up to `stop`.
// Links are removed themselves, never followed.
std::expected<void, SystemError> remove_committed_file(const std::string& worktree, const std::string& relative,
                                                       std::string_view stop) {
  const std::filesystem::path path = below(worktree, relative);
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return {};  // already gone
  if (S_ISDIR(status.st_mode)) return {};              // a folder git no longer tracks as a file
  if (::unlink(path.c_str()) != 0) return std::unexpected(system_error("unlink", errno));
  for (std::string folder = relative; folder.find('/') != std::string::npos;) {
    folder.erase(folder.rfind('/'));
    if (folder == stop || ::rmdir(below(worktree, folder).c_str()) != 0) break;
  }
  return {};
}

void note_kept_entries(const std::filesystem::path& scratch) {
  auto left = list_directory(scratch);
  if (left && !left->empty())
    VR_LOG(workflow_log_target, log::Level::warn, "kept what scratch/ holds that was never committed",
           log::Field{"entries", static_cast<std::uint64_t>(left->size())});
}

std::expected<void, OpsError> merge_auto_or_now(const std::string& worktree, const MessagePayload& message) {
  auto enabled = pr_merge_auto(worktree, message.title, message.body);
  if (enabled) return {};
  const OpsError& refusal = enabled.error();
  if (refusal.kind != OpsError::Kind::command_failed || !refused_as_already_mergeable(refusal.stderr_text))
    return std::unexpected(refusal);
  VR_LOG(workflow_log_target, log::Level::warn, "merging now: the pull request can be merged already");
  return pr_merge_now(worktree, message.title, message.body);
}

std::expected<void, OpsError> merge_through_pr(const std::string& worktree, bool create_pr) {
  if (!command_exists("gh")) return std::unexpected(OpsError::message("gh CLI not found"));
  enter_stage("pull request");
  if (!VR_TRY(has_open_pr(worktree))) {
    if (!create_pr) return std::unexpected(OpsError::message("no open PR found; run vr ops pr or use --create-pr"));
    VR_TRY(create_or_update_pr(worktree, PrOptions{.refresh = true, .lint = false}));
  }
  const MessagePayload message = VR_TRY(generate_pr_message(worktree));
  VR_TRY(pr_edit_current(worktree, message.title, message.body));
  pr_ready_current(worktree);
  enter_stage("merge");
  VR_TRY(merge_auto_or_now(worktree, message));
  if (const std::optional<std::string> url = pr_url(worktree)) open_url(*url);
  return {};
}

// Merges locally, publishes the default branch, and only then deletes the branch on
// origin: the landed work must never live on the local default branch alone.
std::expected<void, OpsError> merge_locally(const std::string& worktree, const std::string& branch,
                                            const std::string& default_name) {
  enter_stage("merge");
  VR_TRY(git_land(worktree, LandStrategy::local_merge, default_name));
  const std::string refspec = "refs/heads/" + default_name + ":refs/heads/" + default_name;
  if (auto published = checked(git(worktree).args({"push", "origin", refspec})); !published)
    return std::unexpected(OpsError::message("merged " + branch + " into the local " + default_name +
                                             ", but could not push it (" + published.error().display() + "); origin/" +
                                             branch + " is kept"));
  if (command_exists("gh") && !retarget_pull_requests(worktree, branch, default_name)) {
    VR_LOG(workflow_log_target, log::Level::warn,
           "kept the branch on origin: pull requests based on it could not be moved", log::Field{"branch", branch});
    return {};
  }
  return delete_origin_branch(worktree, branch);
}

}  // namespace

std::expected<void, OpsError> clear_scratch(const std::string& worktree) {
  const std::filesystem::path scratch = below(worktree, "scratch");
  struct stat status {};
  if (::lstat(scratch.c_str(), &status) != 0) return {};
  enter_stage("clear scratch");
  // Only what history keeps is removed. Files never committed (untracked, ignored) and
  // nested repositories stay: removing them would lose them.
  const std::vector<std::string> files = VR_TRY(committed_files(worktree, "scratch"));
  for (const std::string& file : files) VR_TRY(remove_committed_file(worktree, file, "scratch"));
  note_kept_entries(scratch);
  if (files.empty()) return {};
  VR_TRY(stage_all(worktree));
  if (!VR_TRY(has_staged_changes(worktree))) return {};
  VR_TRY(commit(worktree, "vr land: clear scratch/"));
  return push_current_branch(worktree);
}

std::expected<void, OpsError> land(const std::string& repo, const LandOptions& options) {
  const auto [worktree, root] = VR_TRY(resolve_worktree(repo, options.worktree));
  const std::optional<std::string> branch = VR_TRY(current_branch(worktree));
  if (!branch) return std::unexpected(OpsError::message("not on a branch"));
  // Landing the default branch would commit and push to it, clear its scratch/ and then
  // delete it on origin: refused before anything changes.
  const std::string default_name = VR_TRY(get_default_branch(root));
  if (*branch == default_name)
    return std::unexpected(OpsError::message("cannot land " + default_name + ", the default branch"));
  if (options.strict && !VR_TRY(is_clean(worktree)))
    return std::unexpected(OpsError::message("uncommitted changes; commit, stash, or rerun without --strict"));
  if (options.lint) VR_TRY(lint_with_fix(worktree));
  if (!options.strict)
    VR_TRY(commit_workflow(worktree, CommitOptions{.add = true, .lint = false, .push = true, .create_draft_pr = true}));
  VR_TRY(rebase_with_recovery(worktree, RebaseRequest{.onto = "origin/" + default_name, .push = true}));
  VR_TRY(clear_scratch(worktree));
  if (!options.local) return merge_through_pr(worktree, options.create_pr);
  return merge_locally(worktree, *branch, default_name);
}

}  // namespace vantorel::ops
