// Running git and gh. A command is a value (base/command.h): git(dir) and gh(dir) make
// one that works in a repository or worktree (its working directory), and arguments are
// added with arg(), value() (a caller's value; one that would read as an option makes the
// command fail without running) and unshown_arg() (left out of the text messages show).
// One way runs a command for its outcome:
//  - run(): the output as text, or the CommandFailure of a command that did not succeed
//    or could not start, which the caller's error words as it propagates (ops/errors.h).
// and two hand the outcome to the caller to read:
//  - captured(): the captured output, whatever the exit status;
//  - attached(): the exit status of a run on the user's terminal.
// For these a start failure is the system error, which each layer reports as its io error;
// failure_of() makes the CommandFailure of a run that did not succeed.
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

// `input` goes to the command's stdin (then closed); without it stdin is closed at once.
[[nodiscard]] std::expected<std::string, CommandFailure> run(const Command& command, std::string_view input = {});
[[nodiscard]] std::expected<CapturedOutput, SystemError> captured(const Command& command);
// stdin, stdout and stderr are the caller's: the program talks to the user's terminal.
[[nodiscard]] std::expected<ExitStatus, SystemError> attached(Command command);

// The failure of a run that did not succeed: its shown text and lossy stderr.
CommandFailure failure_of(const Command& command, const CapturedOutput& output);

// Whether `<program> --version` starts and succeeds (its output discarded).
bool command_exists(const std::string& program);

// Opens `url` with xdg-open attached to the terminal; every failure is ignored.
void open_url(const std::string& url);

// Lossy text of captured bytes.
std::string text_of(const std::string& bytes);

// The trimmed lossy text of a command's stdout.
std::string trimmed_stdout(const CapturedOutput& output);

// A value that git or gh would read as an option (it begins with "-").
bool reads_as_option(std::string_view value);

}  // namespace vantorel::ops
