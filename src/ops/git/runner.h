// Running git and gh. Three styles:
//  1. git -C <dir> / gh in <dir>, stdin at end of file, output captured (the primitives);
//  2. the program with <dir> as working directory, output captured (workflow side);
//  3. attached to the terminal, only the exit status looked at.
// Output is decoded as lossy UTF-8 wherever it becomes text.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"
#include "ops/errors.h"

namespace vantorel::ops {

using Arguments = std::vector<std::string>;

// Style 1. Fails with GitError io when the program cannot be started.
[[nodiscard]] std::expected<CapturedOutput, GitError> run_git(const std::string& directory, const Arguments& arguments);
[[nodiscard]] std::expected<CapturedOutput, GitError> run_gh(const std::string& directory, const Arguments& arguments);

// Style 1, checked: stdout as text (untrimmed) on success; on a non-zero exit a
// command_failed error with "git " / "gh " and the arguments, and git's stderr.
[[nodiscard]] std::expected<std::string, GitError> git_checked(const std::string& directory, const Arguments& arguments);
[[nodiscard]] std::expected<std::string, GitError> gh_checked(const std::string& directory, const Arguments& arguments);

// A command of style 2 that did not succeed.
struct CommandFailure {
  std::string program;
  Arguments arguments;
  std::string stderr_text;  // trimmed; empty when the program could not be started
};

// "{program} {arguments joined by spaces}", or the program alone.
std::string command_line(const CommandFailure& failure);

// The workflow error of a failure: command_failed with its command line and stderr.
OpsError to_ops_error(const CommandFailure& failure);

// Style 2 with a failure record: the output when the program succeeded.
[[nodiscard]] std::expected<CapturedOutput, CommandFailure> run_captured(const std::string& directory,
                                                                         const std::string& program,
                                                                         const Arguments& arguments);

// Style 2, inspected by the caller: fails with OpsError io when the program cannot start.
[[nodiscard]] std::expected<CapturedOutput, OpsError> run_in(const std::string& directory, const std::string& program,
                                                             const Arguments& arguments);

// Style 3: stdin, stdout and stderr are the caller's. Fails with OpsError io when the
// program cannot start.
[[nodiscard]] std::expected<ExitStatus, OpsError> run_attached(const std::string& directory,
                                                               const std::string& program, const Arguments& arguments);

// Whether `<program> --version` starts and succeeds (its output discarded).
bool command_exists(const std::string& program);

// Opens `url` with xdg-open attached to the terminal; every failure is ignored.
void open_url(const std::string& url);

// Lossy text of captured bytes.
std::string text_of(const std::string& bytes);

// A value from a caller that git or gh would read as an option (it begins with "-").
bool reads_as_option(std::string_view value);

// The refusal of such a value, as a failure of `command` that runs nothing.
GitError refused_option(std::string command, std::string_view value);

}  // namespace vantorel::ops
