/*
 * Commands that change git state: each builds a git Command for a worktree or repository and runs
 * it, most through run_for_effect, which keeps only success or failure. Three read git's answer
 * themselves: worktree_add deletes a branch its failed call created, push_branch records the
 * upstream and the pushed commit on the Repository it was given, and delete_branch_on reads the
 * porcelain push listing to tell a lost lease from other refusals.
 */
#include "ops/git/operations.h"

#include "base/files.h"
#include "base/text.h"
#include "ops/git/queries.h"
#include "ops/git/runner.h"
#include "ops/notes.h"

namespace vantorel::ops {
namespace {

// Runs the command for its effect alone: the output is dropped and only a failure is passed on.
std::expected<void, GitError> run_for_effect(const Command& command) {
  VR_TRY(run(command));
  return {};
}

}  // namespace

std::expected<void, GitError> worktree_add(const std::string& repo, const std::string& path, const std::string& branch,
                                           const std::string& start_point) {
  const Command command = git(repo).args({"worktree", "add", "-b"}).value(branch).value(path).value(start_point);
  // Asked before git runs, because afterwards a branch this call created could not be told from
  // one that was already there and must survive.
  const bool branch_existed = branch_exists(repo, branch);
  const CapturedOutput output = VR_TRY(captured(command));
  if (output.status.success()) return {};
  // git creates the branch before it finds the path taken; a failed call leaves nothing.
  if (!command.refused && !branch_existed && branch_exists(repo, branch))
    (void)captured(git(repo).args({"branch", "-D"}).value(branch));
  // The cleanup's own result is ignored, so the error reported is always the one from worktree
  // add.
  return std::unexpected(failure_of(command, output));
}

std::expected<void, GitError> worktree_move(const std::string& repo, const std::string& old_path,
                                            const std::string& new_path) {
  return run_for_effect(git(repo).args({"worktree", "move"}).value(old_path).value(new_path));
}

std::expected<void, GitError> worktree_remove(const std::string& repo, const std::string& path) {
  return run_for_effect(git(repo).args({"worktree", "remove", "--force"}).value(path));
}

std::expected<BranchInfo, GitError> create_branch(const std::string& worktree, const std::string& name) {
  // Both reads come before the checkout, which would otherwise make them report the new branch;
  // trim drops the newline git prints.
  const std::string old_branch = VR_TRY(run(git(worktree).args({"rev-parse", "--abbrev-ref", "HEAD"})));
  const std::string old_head = VR_TRY(run(git(worktree).args({"rev-parse", "HEAD"})));
  VR_TRY(run(git(worktree).args({"checkout", "-b"}).value(name)));
  return BranchInfo{std::string(trim(old_branch)), std::string(trim(old_head)), name};
}

std::expected<void, GitError> stage_all(const std::string& repo) {
  return run_for_effect(git(repo).args({"add", "-A"}));
}

std::expected<void, GitError> commit(const std::string& repo, const std::string& message) {
  return commit(git(repo), message);
}

std::expected<void, GitError> commit(Command git_here, const std::string& message) {
  // `git commit -m` ends a message with a newline whatever commit.cleanup says; -F keeps
  // what it reads, so the newline is added here.
  const bool ends_line = message.empty() || message.back() == '\n';
  // For example "Fix typo" goes to stdin as "Fix typo\n", while "Fix typo\n" and an empty message
  // go unchanged.
  VR_TRY(run(git_here.args({"commit", "-F", "-"}), ends_line ? message : message + "\n"));
  return {};
}

std::expected<void, GitError> push(const std::string& worktree, ForceWithLease force) {
  Command command = git(worktree).arg("push");
  // A bare --force-with-lease names no ref or commit, so git compares against its own
  // remote-tracking ref.
  if (force == ForceWithLease::yes) command.arg("--force-with-lease");
  return run_for_effect(command);
}

std::expected<void, GitError> push_with_upstream(const std::string& worktree, const std::string& remote,
                                                 const std::string& branch) {
  return run_for_effect(git(worktree).args({"push", "-u"}).value(remote).value(branch));
}

std::expected<void, GitError> delete_local_branch(const std::string& repo, const std::string& branch) {
  return run_for_effect(git(repo).args({"branch", "-D"}).value(branch));
}

std::expected<void, GitError> delete_remote_branch(const std::string& repo, const std::string& remote,
                                                   const std::string& branch) {
  return run_for_effect(git(repo).arg("push").value(remote).arg("--delete").value(branch));
}

std::expected<void, GitError> fetch(const std::string& repo, const std::string& remote, const std::string& ref) {
  return run_for_effect(git(repo).arg("fetch").value(remote).value(ref));
}

std::expected<void, OpsError> push_branch(Repository& repo, const std::optional<std::string>& expected_remote) {
  enter_stage("push");
  const std::string branch = VR_TRY(branch_of(repo));
  const std::string ref = "refs/heads/" + branch;
  Command command = git(repo.worktree).arg("push");
  // -u only when there is no upstream yet, so an existing upstream is left as it is.
  if (!repo.upstream) command.arg("-u");
  if (expected_remote) command.arg("--force-with-lease=" + ref + ":" + *expected_remote);
  // With branch feature the refspec is refs/heads/feature:refs/heads/feature, so even a branch
  // tracking origin/main lands on feature.
  command.value(repo.push_remote).arg(ref + ":" + ref);
  VR_TRY(run(command));
  // Mirrors on `repo` what -u did, so later calls with the same Repository see an upstream and
  // pass no -u.
  if (!repo.upstream) repo.upstream = Upstream{repo.push_remote, branch};
  repo.pushed_commit = repo.head;
  return {};
}

std::expected<bool, OpsError> delete_branch_on(const Repository& repo, const std::string& remote,
                                               const std::string& branch, const std::string& expected) {
  const std::string ref = "refs/heads/" + branch;
  const Command command = git(repo.worktree)
                              .arg("push")
                              .unshown_arg("--porcelain")
                              .arg("--force-with-lease=" + ref + ":" + expected)
                              .value(remote)
                              .arg("--delete")
                              .value(branch);
  const CapturedOutput output = VR_TRY(captured(command));
  // Success means the remote's branch still held `expected` and is now deleted.
  if (output.status.success()) return true;
  // Refused for the lease ("stale info" in the porcelain listing): the remote's branch is no
  // longer where it was, because someone pushed to it, or it is gone already.
  const std::string listing = text_of(output.stdout_bytes);
  for (const std::string_view line : split_lines(listing))
    if (line.starts_with("!\t") && line.find("(stale info)") != std::string_view::npos) {
      // The lease failed, so ls-remote decides: no line for the ref means the branch is gone
      // (true); a listed ref, or ls-remote failing, gives false.
      const CapturedOutput listed = VR_TRY(captured(git(repo.worktree).arg("ls-remote").value(remote).arg(ref)));
      return listed.status.success() && is_blank(text_of(listed.stdout_bytes));
    }
  // Any other refusal, such as a protected branch on the remote, is an error rather than false.
  return std::unexpected(OpsError::command_failed(failure_of(command, output)));
}

}  // namespace vantorel::ops
