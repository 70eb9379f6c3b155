/*
 * Runs the project's lint check and gives a failing lint one repair attempt by the fixing agent.
 * run_lint runs either the configured shell command or ruff over whichever of src/ and tests/
 * holds Python files, and lint_once adds a warning when lint was skipped. lint_with_fix reruns
 * lint after the agent, which may commit. lint_staged_with_fix first sets aside unstaged changes
 * so lint sees only what is staged. It then stages the agent's edits into the prepared index,
 * refuses edits that land on set-aside paths, and puts the changes back.
 */
#include "ops/workflows/lint.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "base/walk.h"
#include "ops/git/runner.h"
#include "ops/git/set_aside.h"
#include "ops/notes.h"
#include "ops/workflows/agent_step.h"

namespace vantorel::ops {
namespace {

// Runs ruff with `arguments` and the folders, its report on the terminal.
std::expected<bool, OpsError> ruff_passes(const std::string& repo, std::initializer_list<std::string_view> arguments,
                                          const std::vector<std::string>& folders) {
  Command command{.program = "ruff", .directory = repo};
  command.args(arguments);
  for (const std::string& folder : folders) command.arg(folder);
  // A nonzero exit only makes the result false; VR_TRY propagates only a failure to start ruff.
  const ExitStatus status = VR_TRY(attached(command));
  return status.success();
}

}  // namespace

bool has_python_files(const std::string& directory) {
  if (!directory_exists(directory)) return false;
  // Unreadable folders hold nothing; the walk stops (false) at the first Python file.
  const WalkOptions options{.links = LinkPolicy::follow, .skip_unreadable = true};
  auto walked = walk_folder(directory, options, [](const WalkEntry& entry) {
    return !(entry.is_regular_file && extension_of(entry.name) == "py");
  });
  // A walk that errors counts as holding no Python files, so lint is then skipped rather than
  // failed.
  return walked && !*walked;
}

std::expected<LintRun, OpsError> run_lint(const std::string& repo, const std::optional<std::string>& custom) {
  const auto outcome = [](bool passed) { return LintRun{passed ? LintOutcome::passed : LintOutcome::failed, {}}; };
  if (custom) {
    // The configured string reaches sh as one argument, so pipes and && in it work.
    const ExitStatus status = VR_TRY(attached(Command{.program = "sh", .directory = repo}.args({"-c", *custom})));
    return outcome(status.success());
  }
  if (!command_exists("ruff"))
    return LintRun{LintOutcome::skipped, "ruff is not installed and the configuration sets no lint_check"};
  std::vector<std::string> folders;
  // Example: with Python only under tests/, folders is {"tests/"}, giving "ruff check tests/" then
  // "ruff format --check tests/".
  if (has_python_files(below(repo, "src").string())) folders.emplace_back("src/");
  if (has_python_files(below(repo, "tests").string())) folders.emplace_back("tests/");
  if (folders.empty())
    return LintRun{LintOutcome::skipped,
                   "no Python files under src/ or tests/ for ruff, and the configuration sets no lint_check"};

  // The format check runs only after check passes, so a failed check reports nothing about
  // formatting.
  if (!VR_TRY(ruff_passes(repo, {"check"}, folders))) return outcome(false);
  return outcome(VR_TRY(ruff_passes(repo, {"format", "--check"}, folders)));
}

namespace {

// The lint run, saying so when it was skipped: what follows goes unlinted.
std::expected<LintOutcome, OpsError> lint_once(const Repository& repo) {
  const LintRun lint = VR_TRY(run_lint(repo.worktree, repo.config.lint_check));
  if (lint.outcome == LintOutcome::skipped)
    VR_LOG(workflow_log_target, log::Level::warn, "lint skipped", log::Field{"reason", lint.skipped_because});
  return lint.outcome;
}

}  // namespace

std::expected<void, OpsError> lint_with_fix(Repository& repo) {
  enter_stage("lint");
  // Both passed and skipped return here; only a failed lint starts the agent.
  if (VR_TRY(lint_once(repo)) != LintOutcome::failed) return {};
  VR_TRY(run_fixing_agent(repo, FixAt::branch, "lint", std::nullopt));
  // The agent may commit here because its fixes belong on the branch anyway.
  VR_TRY(check_after_agent(repo, "agent fixing lint", AgentMayCommit::yes));
  if (VR_TRY(lint_once(repo)) == LintOutcome::failed) return std::unexpected(OpsError::lint_failed());
  return {};
}

std::expected<void, OpsError> lint_staged_with_fix(Repository& repo, PreparedIndex& index) {
  enter_stage("lint");
  SetAsideChanges aside = VR_TRY(SetAsideChanges::of(repo));
  if (VR_TRY(lint_once(repo)) != LintOutcome::failed) return aside.put_back();
  VR_TRY(run_fixing_agent(repo, FixAt::branch, "lint", std::nullopt));
  // The agent may not commit, because the commit must come from the prepared index.
  VR_TRY(check_after_agent(repo, "agent fixing lint", AgentMayCommit::no));
  // The worktree showed what is staged: every tracked file that differs now is a fix.
  const std::string listing = VR_TRY(run(index.git()
                                             .args({"diff", "--name-only", "--no-renames"})
                                             .unshown_arg("-z")
                                             .unshown_arg("--ignore-submodules=all")));
  std::vector<std::string> fixed, clashing;
  for (const std::string_view path : nul_fields(listing)) {
    if (path.empty()) continue;
    fixed.emplace_back(path);
    // A path that is both fixed and set aside would mix the agent's edit with the user's unstaged
    // one.
    if (std::ranges::find(aside.paths(), path) != aside.paths().end()) clashing.emplace_back(path);
  }
  if (!clashing.empty())
    return std::unexpected(OpsError::message(
        "the lint fix changed files that have unstaged changes (" + join(clashing, ", ") +
        "); nothing was committed and your versions of them are back; fix lint in what is staged, or commit "
        "without lint"));
  if (!fixed.empty()) {
    // --literal-pathspecs keeps names containing *, ? or [ from acting as patterns.
    Command add = index.git().args({"--literal-pathspecs", "add", "--"});
    for (const std::string& path : fixed) add.unshown_arg(path);
    VR_TRY(run(add));
  }
  // This rerun sees the staged content plus the fixes, before the unstaged changes return.
  if (VR_TRY(lint_once(repo)) == LintOutcome::failed) return std::unexpected(OpsError::lint_failed());
  return aside.put_back();
}

}  // namespace vantorel::ops
