#include "ops/git/operations.h"

#include <initializer_list>

#include "base/files.h"
#include "base/text.h"
#include "ops/git/queries.h"
#include "ops/git/runner.h"
#include "ops/notes.h"

namespace vantorel::ops {
namespace {

// Runs git and turns a non-zero exit into command_failed with `command` as its text.
std::expected<void, GitError> own_check(const std::string& directory, const Arguments& arguments,
                                        const std::string& command) {
  const CapturedOutput output = VR_TRY(run_git(directory, arguments));
  if (!output.status.success()) return std::unexpected(GitError::failed(command, text_of(output.stderr_bytes)));
  return {};
}

// The first caller value that would read as an option, refused as a failure of `command`.
std::expected<void, GitError> refuse_options(const std::string& command,
                                             std::initializer_list<const std::string*> values) {
  for (const std::string* value : values)
    if (reads_as_option(*value)) return std::unexpected(refused_option(command, *value));
  return {};
}

// A configuration value of the repository, trimmed; empty when unset.
std::string config_value(const std::string& repo, const std::string& key) {
  auto output = run_git(repo, {"config", "--get", key});
  if (!output || !output->status.success()) return {};
  return std::string(trim(text_of(output->stdout_bytes)));
}

}  // namespace

std::expected<void, GitError> worktree_add(const std::string& repo, const std::string& path, const std::string& branch,
                                           const std::string& start_point) {
  const std::string command = "git worktree add -b " + branch + " " + path + " " + start_point;
  VR_TRY(refuse_options(command, {&branch, &path, &start_point}));
  const bool branch_existed = branch_exists(repo, branch);
  const CapturedOutput output = VR_TRY(run_git(repo, {"worktree", "add", "-b", branch, path, start_point}));
  if (output.status.success()) return {};
  // git creates the branch before it finds the path taken; a failed call leaves nothing.
  if (!branch_existed && branch_exists(repo, branch)) (void)run_git(repo, {"branch", "-D", branch});
  return std::unexpected(GitError::failed(command, text_of(output.stderr_bytes)));
}

std::expected<void, GitError> worktree_move(const std::string& repo, const std::string& old_path,
                                            const std::string& new_path) {
  const std::string command = "git worktree move " + old_path + " " + new_path;
  VR_TRY(refuse_options(command, {&old_path, &new_path}));
  return own_check(repo, {"worktree", "move", old_path, new_path}, command);
}

std::expected<void, GitError> worktree_remove(const std::string& repo, const std::string& path) {
  const std::string command = "git worktree remove --force " + path;
  VR_TRY(refuse_options(command, {&path}));
  return own_check(repo, {"worktree", "remove", "--force", path}, command);
}

std::expected<BranchInfo, GitError> create_branch(const std::string& worktree, const std::string& name) {
  VR_TRY(refuse_options("git checkout -b " + name, {&name}));
  const std::string old_branch = VR_TRY(git_checked(worktree, {"rev-parse", "--abbrev-ref", "HEAD"}));
  const std::string old_head = VR_TRY(git_checked(worktree, {"rev-parse", "HEAD"}));
  VR_TRY(git_checked(worktree, {"checkout", "-b", name}));
  return BranchInfo{std::string(trim(old_branch)), std::string(trim(old_head)), name};
}

std::expected<void, GitError> stage_all(const std::string& repo) {
  VR_TRY(git_checked(repo, {"add", "-A"}));
  return {};
}

std::expected<void, GitError> commit(const std::string& repo, const std::string& message) {
  // The message is the value of -m, so it can never be read as an option.
  VR_TRY(git_checked(repo, {"commit", "-m", message}));
  return {};
}

std::expected<void, GitError> push(const std::string& worktree, ForceWithLease force) {
  Arguments arguments = {"push"};
  if (force == ForceWithLease::yes) arguments.emplace_back("--force-with-lease");
  VR_TRY(git_checked(worktree, arguments));
  return {};
}

std::expected<void, GitError> push_with_upstream(const std::string& worktree, const std::string& remote,
                                                 const std::string& branch) {
  const std::string command = "git push -u " + remote + " " + branch;
  VR_TRY(refuse_options(command, {&remote, &branch}));
  return own_check(worktree, {"push", "-u", remote, branch}, command);
}

std::expected<void, GitError> delete_local_branch(const std::string& repo, const std::string& branch) {
  const std::string command = "git branch -D " + branch;
  VR_TRY(refuse_options(command, {&branch}));
  return own_check(repo, {"branch", "-D", branch}, command);
}

std::expected<void, GitError> delete_remote_branch(const std::string& repo, const std::string& remote,
                                                   const std::string& branch) {
  const std::string command = "git push " + remote + " --delete " + branch;
  VR_TRY(refuse_options(command, {&remote, &branch}));
  return own_check(repo, {"push", remote, "--delete", branch}, command);
}

std::expected<void, GitError> fetch(const std::string& repo, const std::string& remote, const std::string& ref) {
  const std::string command = "git fetch " + remote + " " + ref;
  VR_TRY(refuse_options(command, {&remote, &ref}));
  return own_check(repo, {"fetch", remote, ref}, command);
}

std::expected<void, OpsError> push_current_branch(const std::string& worktree,
                                                  const std::optional<std::string>& expected_remote) {
  enter_stage("push");
  const CapturedOutput upstream =
      VR_TRY(run_in(worktree, "git", {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"}));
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
  Arguments arguments = {"push"};
  if (expected_remote) arguments.push_back("--force-with-lease=" + merge + ":" + *expected_remote);
  arguments.insert(arguments.end(), {remote, "refs/heads/" + *branch + ":" + merge});
  // An upstream that is not a plain remote branch: git's own push, never forced.
  if (remote.empty() || merge.empty() || reads_as_option(remote) || remote == ".") arguments = {"push"};
  VR_TRY(git_checked(worktree, arguments));
  return {};
}

std::expected<void, OpsError> delete_origin_branch(const std::string& repo, const std::string& branch) {
  if (reads_as_option(branch)) {
    const GitError refusal = refused_option("git push origin --delete " + branch, branch);
    return std::unexpected(OpsError::command_failed(refusal.command, refusal.stderr_text));
  }
  auto output = run_captured(repo, "git", {"push", "origin", "--delete", branch});
  if (!output) return std::unexpected(to_ops_error(output.error()));
  return {};
}

}  // namespace vantorel::ops
