#include "ops/git/runner.h"

#include "base/text.h"

namespace vantorel::ops {
namespace {

Command captured(const std::string& directory, const std::string& program, Arguments arguments) {
  Command command{.program = program, .arguments = std::move(arguments)};
  if (!directory.empty()) command.directory = directory;
  return command;
}

std::expected<std::string, GitError> checked(std::expected<CapturedOutput, GitError> output, std::string prefix,
                                             const Arguments& arguments) {
  if (!output) return std::unexpected(output.error());
  if (!output->status.success())
    return std::unexpected(GitError::failed(prefix + join(arguments, " "), text_of(output->stderr_bytes)));
  return text_of(output->stdout_bytes);
}

}  // namespace

std::string text_of(const std::string& bytes) { return lossy_utf8(bytes); }

std::expected<CapturedOutput, GitError> run_git(const std::string& directory, const Arguments& arguments) {
  Arguments full = {"-C", directory};
  full.insert(full.end(), arguments.begin(), arguments.end());
  auto output = run_captured_process(Command{.program = "git", .arguments = std::move(full)});
  if (!output) return std::unexpected(GitError::io_error(output.error().message));
  return std::move(*output);
}

std::expected<CapturedOutput, GitError> run_gh(const std::string& directory, const Arguments& arguments) {
  auto output = run_captured_process(captured(directory, "gh", arguments));
  if (!output) return std::unexpected(GitError::io_error(output.error().message));
  return std::move(*output);
}

std::expected<std::string, GitError> git_checked(const std::string& directory, const Arguments& arguments) {
  return checked(run_git(directory, arguments), "git ", arguments);
}

std::expected<std::string, GitError> gh_checked(const std::string& directory, const Arguments& arguments) {
  return checked(run_gh(directory, arguments), "gh ", arguments);
}

std::string command_line(const CommandFailure& failure) {
  if (failure.arguments.empty()) return failure.program;
  return failure.program + " " + join(failure.arguments, " ");
}

OpsError to_ops_error(const CommandFailure& failure) {
  return OpsError::command_failed(command_line(failure), failure.stderr_text);
}

std::expected<CapturedOutput, CommandFailure> run_captured(const std::string& directory, const std::string& program,
                                                           const Arguments& arguments) {
  CommandFailure failure{program, arguments, {}};
  auto output = run_captured_process(captured(directory, program, arguments));
  if (!output) return std::unexpected(std::move(failure));
  if (!output->status.success()) {
    failure.stderr_text = std::string(trim(text_of(output->stderr_bytes)));
    return std::unexpected(std::move(failure));
  }
  return std::move(*output);
}

std::expected<CapturedOutput, OpsError> run_in(const std::string& directory, const std::string& program,
                                               const Arguments& arguments) {
  auto output = run_captured_process(captured(directory, program, arguments));
  if (!output) return std::unexpected(OpsError(output.error()));
  return std::move(*output);
}

std::expected<ExitStatus, OpsError> run_attached(const std::string& directory, const std::string& program,
                                                 const Arguments& arguments) {
  Command command = captured(directory, program, arguments);
  command.input = command.output = command.error = Stdio::inherit;
  auto status = run_process(command);
  if (!status) return std::unexpected(OpsError(status.error()));
  return *status;
}

bool command_exists(const std::string& program) {
  auto status = run_process(Command{.program = program,
                                    .arguments = {"--version"},
                                    .input = Stdio::inherit,
                                    .output = Stdio::null,
                                    .error = Stdio::null});
  return status && status->success();
}

void open_url(const std::string& url) {
  (void)run_process(Command{.program = "xdg-open",
                            .arguments = {url},
                            .input = Stdio::inherit,
                            .output = Stdio::inherit,
                            .error = Stdio::inherit});
}

bool reads_as_option(std::string_view value) { return value.starts_with('-'); }

GitError refused_option(std::string command, std::string_view value) {
  return GitError::failed(std::move(command), "refused \"" + std::string(value) +
                                                  "\": a value that begins with \"-\" would be read as an option");
}

}  // namespace vantorel::ops
