#include "ops/git/rebase.h"

#include "base/files.h"
#include "base/text.h"
#include "ops/git/queries.h"
#include "ops/git/runner.h"

namespace vantorel::ops {
namespace {

// Whether a rebase is stopped in this worktree (git keeps its state in rebase-merge or
// rebase-apply inside the worktree's git folder).
std::expected<bool, GitError> rebase_in_progress(const std::string& worktree) {
  for (const char* state : {"rebase-merge", "rebase-apply"}) {
    const std::string path = VR_TRY(git_checked(worktree, {"rev-parse", "--path-format=absolute", "--git-path", state}));
    if (path_exists(std::string(trim(path)))) return true;
  }
  return false;
}

std::vector<std::string> conflicted_paths(std::string_view listing) {
  std::vector<std::string> paths;
  for (std::string_view line : split_lines(listing))
    if (!is_blank(line)) paths.emplace_back(line);
  return paths;
}

}  // namespace

std::expected<RebaseOutcome, GitError> rebase(const std::string& worktree, const std::string& onto,
                                              const std::optional<std::string>& base_commit) {
  Arguments arguments = {"rebase"};
  if (base_commit) arguments.insert(arguments.end(), {"--onto", onto, *base_commit});
  else arguments.push_back(onto);
  const std::string command = "git " + join(arguments, " ");
  if (reads_as_option(onto)) return std::unexpected(refused_option(command, onto));
  if (base_commit && reads_as_option(*base_commit)) return std::unexpected(refused_option(command, *base_commit));

  // Someone else's half-done rebase: aborting it would throw their work away.
  if (VR_TRY(rebase_in_progress(worktree))) return RebaseOutcome{false, std::nullopt, std::nullopt};

  const CapturedOutput output = VR_TRY(run_git(worktree, arguments));
  if (output.status.success()) {
    const std::string head = VR_TRY(git_checked(worktree, {"rev-parse", "HEAD"}));
    return RebaseOutcome{true, std::nullopt, std::string(trim(head))};
  }
  const std::string listing = VR_TRY(git_checked(worktree, {"diff", "--name-only", "--diff-filter=U"}));
  std::vector<std::string> conflicts = conflicted_paths(listing);
  VR_TRY(run_git(worktree, {"rebase", "--abort"}));  // its exit status does not matter
  RebaseOutcome outcome{false, std::nullopt, std::nullopt};
  if (!conflicts.empty()) outcome.conflicts = std::move(conflicts);
  return outcome;
}

std::expected<bool, GitError> sync_main(const std::string& repo, const std::string& main_branch) {
  const std::string fetch_command = "git fetch origin " + main_branch;
  if (reads_as_option(main_branch)) return std::unexpected(refused_option(fetch_command, main_branch));
  const CapturedOutput fetched = VR_TRY(run_git(repo, {"fetch", "origin", main_branch}));
  if (!fetched.status.success())
    return std::unexpected(GitError::failed(fetch_command, text_of(fetched.stderr_bytes)));
  const std::optional<std::string> current = VR_TRY(current_branch(repo));
  if (!current || *current != main_branch) return true;
  if (!VR_TRY(is_clean(repo))) return false;
  const CapturedOutput reset = VR_TRY(run_git(repo, {"reset", "--hard", "origin/" + main_branch}));
  return reset.status.success();
}

std::expected<void, OpsError> checkout_and_sync(const std::string& repo, const std::string& branch) {
  if (reads_as_option(branch)) return std::unexpected(OpsError::message("failed to checkout " + branch));
  const ExitStatus status = VR_TRY(run_attached(repo, "git", {"checkout", branch}));
  if (!status.success()) return std::unexpected(OpsError::message("failed to checkout " + branch));
  if (!VR_TRY(sync_main(repo, branch))) return std::unexpected(OpsError::message("working tree dirty; sync aborted"));
  return {};
}

std::expected<LandOutcome, GitError> git_land(const std::string& worktree, LandStrategy strategy,
                                              const std::string& main_branch) {
  if (reads_as_option(main_branch)) return std::unexpected(refused_option("git checkout " + main_branch, main_branch));
  const std::string branch(trim(VR_TRY(git_checked(worktree, {"rev-parse", "--abbrev-ref", "HEAD"}))));
  VR_TRY(git_checked(worktree, {"checkout", main_branch}));
  if (strategy == LandStrategy::local_merge) {
    VR_TRY(git_checked(worktree, {"merge", "--no-ff", branch, "-m", "Merge " + branch}));
  } else {
    VR_TRY(git_checked(worktree, {"merge", "--squash", branch}));
    VR_TRY(git_checked(worktree, {"commit", "-m", "Squash merge " + branch}));
  }
  const std::string merged_commit(trim(VR_TRY(git_checked(worktree, {"rev-parse", "HEAD"}))));
  const CapturedOutput deleted = VR_TRY(run_git(worktree, {"branch", "-d", branch}));
  return LandOutcome{merged_commit, deleted.status.success()};
}

}  // namespace vantorel::ops
