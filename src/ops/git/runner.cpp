#include "ops/git/runner.h"

#include "base/events.h"
#include "base/text.h"
#include "ops/notes.h"

namespace vantorel::ops {

Command git(std::string_view directory) { return Command{.program = "git"}.in(directory); }

Command gh(std::string_view directory) { return Command{.program = "gh"}.in(directory); }

std::string text_of(const std::string& bytes) { return lossy_utf8(bytes); }

std::string trimmed_stdout(const CapturedOutput& output) { return std::string(trim(text_of(output.stdout_bytes))); }

GitError git_failure(const Command& command, const CapturedOutput& output) {
  return GitError::failed(command.shown(), text_of(output.stderr_bytes));
}

OpsError command_failure(const GitError& error) {
  switch (error.kind) {
    case GitError::Kind::command_failed:
      return OpsError::command_failed(error.command, std::string(trim(error.stderr_text)));
    case GitError::Kind::io:
      if (!error.command.empty()) return OpsError::command_failed(error.command, "");
      break;
    case GitError::Kind::refused: break;
  }
  return error;
}

std::expected<CapturedOutput, SystemError> captured(const Command& command) { return run_captured_process(command); }

std::expected<std::string, GitError> run(const Command& command, std::string_view input) {
  auto output = run_captured_process(command, CaptureOptions{.input = input});
  if (!output) return std::unexpected(GitError(GitError::Kind::io, command.shown(), {}, output.error().message));
  if (!output->status.success()) return std::unexpected(git_failure(command, *output));
  return text_of(output->stdout_bytes);
}

std::expected<ExitStatus, SystemError> attached(Command command) {
  // A live status line must not draw over what the program shows, and comes back after.
  VR_EVENT(events::terminal_handed_over, command.program);
  command.input = command.output = command.error = Stdio::inherit;
  auto status = run_process(command);
  VR_EVENT(events::terminal_taken_back, command.program);
  return status;
}

bool command_exists(const std::string& program) {
  Command command{.program = program, .input = Stdio::inherit, .output = Stdio::null, .error = Stdio::null};
  auto status = run_process(command.arg("--version"));
  return status && status->success();
}

void open_url(const std::string& url) { (void)attached(Command{.program = "xdg-open"}.arg(url)); }

bool reads_as_option(std::string_view value) { return value.starts_with('-'); }

}  // namespace vantorel::ops
