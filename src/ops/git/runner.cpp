/*
 * Builds git and gh commands that work in a given directory and runs them through the process
 * layer in three ways. run() feeds optional stdin, captures the output, and turns a start failure
 * or an unsuccessful exit into a CommandFailure carrying the lossy stderr. captured() returns the
 * output whatever the status. attached() hands the terminal to the program between two events.
 */
#include "ops/git/runner.h"

#include "base/events.h"
#include "base/text.h"
#include "ops/notes.h"

namespace vantorel::ops {

Command git(std::string_view directory) { return Command{.program = "git"}.in(directory); }

Command gh(std::string_view directory) { return Command{.program = "gh"}.in(directory); }

std::string text_of(const std::string& bytes) { return lossy_utf8(bytes); }

std::string trimmed_stdout(const CapturedOutput& output) { return std::string(trim(text_of(output.stdout_bytes))); }

CommandFailure failure_of(const Command& command, const CapturedOutput& output) {
  return CommandFailure::of(command, text_of(output.stderr_bytes));
}

std::expected<CapturedOutput, SystemError> captured(const Command& command) { return run_captured_process(command); }

std::expected<std::string, CommandFailure> run(const Command& command, std::string_view input) {
  auto output = run_captured_process(command, CaptureOptions{.input = input});
  // The start failure is checked first, since without output there is no status or stderr to read.
  if (!output) return std::unexpected(CommandFailure::not_started(command, output.error()));
  if (!output->status.success()) return std::unexpected(failure_of(command, *output));
  return text_of(output->stdout_bytes);
}

std::expected<ExitStatus, SystemError> attached(Command command) {
  // A live status line must not draw over what the program shows, and comes back after.
  VR_EVENT(events::terminal_handed_over, command.program);
  // All three streams are inherited, so nothing is captured and only the exit status comes back.
  command.input = command.output = command.error = Stdio::inherit;
  auto status = run_process(command);
  VR_EVENT(events::terminal_taken_back, command.program);
  return status;
}

bool command_exists(const std::string& program) {
  Command command{.program = program, .input = Stdio::inherit, .output = Stdio::null, .error = Stdio::null};
  // A program that cannot start and one that exits unsuccessfully both count as absent.
  auto status = run_process(command.arg("--version"));
  return status && status->success();
}

void open_url(const std::string& url) { (void)attached(Command{.program = "xdg-open"}.arg(url)); }

bool reads_as_option(std::string_view value) { return value.starts_with('-'); }

}  // namespace vantorel::ops
