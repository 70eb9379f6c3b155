// Running git and gh. A command is a value (base/command.h): git(dir) and gh(dir) make
// one that works in a repository or worktree (its working directory), and arguments are
// added with arg(), value() (a caller's value; one that would read as an option makes the
// command fail without running) and unshown_arg() (left out of the text messages show).
// Each outcome kind has one way to run a command:
//  - checked(): the output as text, or GitError command failed with the command's shown
//    text and git's stderr;
//  - recorded(): the captured output, or OpsError command failed with the shown text and
//    the trimmed stderr, also when the program could not start (then with empty stderr);
//  - captured() and attached(): the captured output, or the exit status of a run on the
//    user's terminal, for the caller to read. A start failure is the system error, which
//    each layer reports as its io error; git_failure() and ops_failure() make the error of
//    a failed run for callers that read the output themselves.
// Output is decoded as lossy UTF-8 wherever it becomes text.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/process.h"
#include "ops/errors.h"

namespace vantorel::ops {

Command git(std::string_view directory);
Command gh(std::string_view directory);

[[nodiscard]] std::expected<std::string, GitError> checked(const Command& command);
[[nodiscard]] std::expected<CapturedOutput, OpsError> recorded(const Command& command);
[[nodiscard]] std::expected<CapturedOutput, SystemError> captured(const Command& command);
// stdin, stdout and stderr are the caller's: the program talks to the user's terminal.
[[nodiscard]] std::expected<ExitStatus, SystemError> attached(Command command);

// The error of a run that did not succeed: its shown text and lossy stderr (untrimmed for
// GitError, trimmed for OpsError).
GitError git_failure(const Command& command, const CapturedOutput& output);
OpsError ops_failure(const Command& command, const CapturedOutput& output);

// Whether `<program> --version` starts and succeeds (its output discarded).
bool command_exists(const std::string& program);

// Opens `url` with xdg-open attached to the terminal; every failure is ignored.
void open_url(const std::string& url);

// Lossy text of captured bytes.
std::string text_of(const std::string& bytes);

// A value that git or gh would read as an option (it begins with "-").
bool reads_as_option(std::string_view value);

}  // namespace vantorel::ops
