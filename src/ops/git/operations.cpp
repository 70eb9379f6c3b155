#include "ops/git/operations.h"

#include "base/files.h"
#include "base/text.h"
#include "ops/git/queries.h"
#include "ops/git/runner.h"
#include "ops/notes.h"

namespace vantorel::ops {
namespace {

// A configuration value of the repository, trimmed; empty when unset.
std::string config_value(const std::string& repo, const std::string& key) {
  auto output = captured(git(repo).args({"config", "--get", key}));
  if (!output || !output->status.success()) return {};
  return std::string(trim(text_of(output->stdout_bytes)));
}

std::expected<void, GitError> run_checked(const Command& command) {
  VR_TRY(checked(command));
  return {};
}

}  // namespace

std::expected<void, GitError> worktree_add(const std::string& repo, const std::string& path, const std::string& branch,
                                           const std::string& start_point) {
  const Command command = git(repo).args({"worktree", "add", "-b"}).value(branch).value(path).value(start_point);
  const bool branch_existed = branch_exists(repo, branch);
  const CapturedOutput output = VR_TRY(captured(command));
  if (output.status.success()) return {};
  // git creates the branch before it finds the path taken; a failed call leaves nothing.
  if (!command.refused && !branch_existed && branch_exists(repo, branch))
    (void)captured(git(repo).args({"branch", "-D"}).value(branch));
  return std::unexpected(git_failure(command, output));
}

std::expected<void, GitError> worktree_move(const std::string& repo, const std::string& old_path,
                                            const std::string& new_path) {
  return run_checked(git(repo).args({"worktree", "move"}).value(old_path).value(new_path));
}

std::expected<void, GitError> worktree_remove(const std::string& repo, const std::string& path) {
  return run_checked(git(repo).args({"worktree", "remove", "--force"}).value(path));
}

std::expected<BranchInfo, GitError> create_branch(const std::string& worktree, const std::string& name) {
  const std::string old_branch = VR_TRY(checked(git(worktree).args({"rev-parse", "--abbrev-ref", "HEAD"})));
  const std::string old_head = VR_TRY(checked(git(worktree).args({"rev-parse", "HEAD"})));
  VR_TRY(checked(git(worktree).args({"checkout", "-b"}).value(name)));
  return BranchInfo{std::string(trim(old_branch)), std::string(trim(old_head)), name};
}

std::expected<void, GitError> stage_all(const std::string& repo) { return run_checked(git(repo).args({"add", "-A"})); }

std::expected<void, GitError> commit(const std::string& repo, const std::string& message) {
  // The message is the value of -m, so it can never be read as an option.
  return run_checked(git(repo).args({"commit", "-m", message}));
}

std::expected<void, GitError> push(const std::string& worktree, ForceWithLease force) {
  Command command = git(worktree).arg("push");
  if (force == ForceWithLease::yes) command.arg("--force-with-lease");
  return run_checked(command);
}

std::expected<void, GitError> push_with_upstream(const std::string& worktree, const std::string& remote,
                                                 const std::string& branch) {
  return run_checked(git(worktree).args({"push", "-u"}).value(remote).value(branch));
}

std::expected<void, GitError> delete_local_branch(const std::string& repo, const std::string& branch) {
  return run_checked(git(repo).args({"branch", "-D"}).value(branch));
}

std::expected<void, GitError> delete_remote_branch(const std::string& repo, const std::string& remote,
                                                   const std::string& branch) {
  return run_checked(git(repo).arg("push").value(remote).arg("--delete").value(branch));
}

std::expected<void, GitError> fetch(const std::string& repo, const std::string& remote, const std::string& ref) {
  return run_checked(git(repo).arg("fetch").value(remote).value(ref));
}

std::expected<void, OpsError> push_current_branch(const std::string& worktree,
                                                  const std::optional<std::string>& expected_remote) {
  enter_stage("push");
  const CapturedOutput upstream =
      VR_TRY(captured(git(worktree).args({"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"})));
  const std::optional<std::string> branch = VR_TRY(current_branch(worktree));
  if (!branch) return std::unexpected(OpsError::message("not on a branch"));
  if (!upstream.status.success()) {
    VR_TRY(push_with_upstream(worktree, "origin", *branch));
    return {};
  }
  // The branch goes to its upstream by name, whatever push.default says (matching would
  // publish other branches, nothing would push none).
  const std::string remote = config_value(worktree, "branch." + *branch + ".remote");
  const std::string merge = config_value(worktree, "branch." + *branch + ".merge");
  Command command = git(worktree).arg("push");
  if (remote.empty() || merge.empty() || remote == ".") {
    // An upstream that is not a plain remote branch: git's own push, never forced.
  } else {
    if (expected_remote) command.arg("--force-with-lease=" + merge + ":" + *expected_remote);
    command.value(remote).arg("refs/heads/" + *branch + ":" + merge);
  }
  VR_TRY(checked(command));
  return {};
}

std::expected<void, OpsError> delete_origin_branch(const std::string& repo, const std::string& branch) {
  VR_TRY(recorded(git(repo).args({"push", "origin", "--delete"}).value(branch)));
  return {};
}

}  // namespace vantorel::ops
