// The lint check that workflows run before committing, opening a pull request or landing:
// the project's own command, or ruff over src/ and tests/; failures get one agent attempt.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "ops/errors.h"
#include "ops/git/prepared_index.h"
#include "ops/git/repository.h"

namespace vantorel::ops {

enum class LintOutcome { passed, failed, skipped };

// How a lint run went; why it was skipped, when it was.
struct LintRun {
  LintOutcome outcome = LintOutcome::passed;
  std::string skipped_because;
};

// Runs `sh -c <custom>` when given, else `ruff check` then `ruff format --check` over the
// Python folders, on the terminal. Skipped without ruff or without Python files. Fails
// (io error) only when sh or ruff cannot be started.
[[nodiscard]] std::expected<LintRun, OpsError> run_lint(const std::string& repo,
                                                        const std::optional<std::string>& custom);

// Whether `directory` or any folder below it holds a regular file named "*.py".
bool has_python_files(const std::string& directory);

// run_lint with the configured command; a skipped lint is said (a warning naming why: the
// commit that follows is not linted); on failure the agent runs the "lint" step once
// (it may commit its fixes; anything else it does to the repository stops the workflow)
// and lint runs again. Fails "lint failed" when it still fails.
[[nodiscard]] std::expected<void, OpsError> lint_with_fix(Repository& repo);

// lint_with_fix of what is staged, for a commit of the staged changes only: unstaged
// changes are set aside while lint runs, so lint sees what will be committed. The agent's
// fixes are staged into `index`; the agent may not commit. Fails, nothing staged, when the
// fixes touch a file that has unstaged changes (the user's version comes back).
[[nodiscard]] std::expected<void, OpsError> lint_staged_with_fix(Repository& repo, PreparedIndex& index);

}  // namespace vantorel::ops
