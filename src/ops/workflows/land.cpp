#include "ops/workflows/land.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "base/files.h"
#include "ops/gh/pull_requests.h"
#include "ops/git/operations.h"
#include "ops/git/queries.h"
#include "ops/git/rebase.h"
#include "ops/git/runner.h"
#include "ops/messages/messages.h"
#include "ops/workflows/commit.h"
#include "ops/workflows/lint.h"
#include "ops/workflows/pull_request.h"
#include "ops/workflows/rebase_recovery.h"

namespace vantorel::ops {
namespace {

// Removes `path`: a folder with everything in it, anything else (symbolic links
// included, whatever they point to) as a single entry. Links are never followed.
std::expected<void, SystemError> remove_entry(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::unexpected(system_error("lstat", errno));
  if (!S_ISDIR(status.st_mode)) {
    if (::unlink(path.c_str()) != 0) return std::unexpected(system_error("unlink", errno));
    return {};
  }
  auto entries = list_directory(path);
  if (!entries) return std::unexpected(entries.error());
  for (const DirectoryEntry& entry : *entries) VR_TRY(remove_entry(entry.path));
  if (::rmdir(path.c_str()) != 0) return std::unexpected(system_error("rmdir", errno));
  return {};
}

std::expected<void, OpsError> merge_through_pr(const std::string& worktree, bool create_pr) {
  if (!command_exists("gh")) return std::unexpected(OpsError::message("gh CLI not found"));
  if (!VR_TRY(has_open_pr(worktree))) {
    if (!create_pr) return std::unexpected(OpsError::message("no open PR found; run vr ops pr or use --create-pr"));
    VR_TRY(create_or_update_pr(worktree, PrOptions{.refresh = true, .lint = false}));
  }
  const MessagePayload message = VR_TRY(generate_pr_message(worktree));
  VR_TRY(pr_edit_current(worktree, message.title, message.body));
  pr_ready_current(worktree);
  VR_TRY(pr_merge_auto(worktree, message.title, message.body));
  if (const std::optional<std::string> url = pr_url(worktree)) open_url(*url);
  return {};
}

}  // namespace

std::expected<void, OpsError> clear_scratch(const std::string& worktree) {
  const std::filesystem::path scratch = below(worktree, "scratch");
  struct stat status {};
  if (::lstat(scratch.c_str(), &status) != 0) return {};
  if (S_ISLNK(status.st_mode)) {
    // A link to somewhere else: remove the link, never what it points to.
    VR_TRY(remove_entry(scratch));
  } else {
    const std::vector<DirectoryEntry> entries = VR_TRY(list_directory(scratch));
    if (entries.empty()) return {};
    for (const DirectoryEntry& entry : entries) VR_TRY(remove_entry(entry.path));
  }
  VR_TRY(stage_all(worktree));
  if (!VR_TRY(has_staged_changes(worktree))) return {};
  VR_TRY(commit(worktree, "vr land: clear scratch/"));
  return push_current_branch(worktree);
}

std::expected<void, OpsError> land(const std::string& repo, const LandOptions& options) {
  const auto [worktree, root] = VR_TRY(resolve_worktree(repo, options.worktree));
  const std::optional<std::string> branch = VR_TRY(current_branch(worktree));
  if (!branch) return std::unexpected(OpsError::message("not on a branch"));
  if (options.strict && !VR_TRY(is_clean(worktree)))
    return std::unexpected(OpsError::message("uncommitted changes; commit, stash, or rerun without --strict"));
  if (options.lint) VR_TRY(lint_with_fix(worktree));
  if (!options.strict)
    VR_TRY(commit_workflow(worktree, CommitOptions{.add = true, .lint = false, .push = true, .create_draft_pr = true}));
  const std::string default_name = VR_TRY(get_default_branch(root));
  VR_TRY(rebase_with_recovery(worktree, RebaseRequest{.onto = "origin/" + default_name, .push = true}));
  VR_TRY(clear_scratch(worktree));
  if (!options.local) return merge_through_pr(worktree, options.create_pr);
  VR_TRY(git_land(worktree, LandStrategy::local_merge, default_name));
  return delete_origin_branch(worktree, *branch);
}

}  // namespace vantorel::ops
