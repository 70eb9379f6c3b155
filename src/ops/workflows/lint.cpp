#include "ops/workflows/lint.h"

#include <initializer_list>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/walk.h"
#include "ops/git/runner.h"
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
  return walked && !*walked;
}

std::expected<LintOutcome, OpsError> run_lint(const std::string& repo, const std::optional<std::string>& custom) {
  if (custom) {
    const ExitStatus status = VR_TRY(attached(Command{.program = "sh", .directory = repo}.args({"-c", *custom})));
    return status.success() ? LintOutcome::passed : LintOutcome::failed;
  }
  if (!command_exists("ruff")) return LintOutcome::skipped;
  std::vector<std::string> folders;
  if (has_python_files(below(repo, "src").string())) folders.emplace_back("src/");
  if (has_python_files(below(repo, "tests").string())) folders.emplace_back("tests/");
  if (folders.empty()) return LintOutcome::skipped;

  if (!VR_TRY(ruff_passes(repo, {"check"}, folders))) return LintOutcome::failed;
  return VR_TRY(ruff_passes(repo, {"format", "--check"}, folders)) ? LintOutcome::passed : LintOutcome::failed;
}

std::expected<void, OpsError> lint_with_fix(Repository& repo) {
  enter_stage("lint");
  const std::optional<std::string>& custom = repo.config.lint_check;
  if (VR_TRY(run_lint(repo.worktree, custom)) != LintOutcome::failed) return {};
  VR_TRY(run_fixing_agent(repo, "lint", std::nullopt));
  VR_TRY(check_after_agent(repo, "agent fixing lint", AgentMayCommit::yes));
  if (VR_TRY(run_lint(repo.worktree, custom)) == LintOutcome::failed) return std::unexpected(OpsError::lint_failed());
  return {};
}

}  // namespace vantorel::ops
