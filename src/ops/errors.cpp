/*
 * Builds and words the ops layer's errors. CommandFailure records what went wrong with one
 * command, and GitError classifies it as a failed command or an io error by whether it started.
 * OpsError rewraps a GitError by the program that failed. A git failure reads through GitError's
 * text, a gh failure as a gh error with its stderr tail as reason, and any other program in its
 * own words.
 */
#include "ops/errors.h"

#include "base/text.h"

namespace vantorel::ops {

CommandFailure CommandFailure::of(const Command& command, std::string stderr_text) {
  return CommandFailure{command.program, command.shown(), std::move(stderr_text), {}};
}

CommandFailure CommandFailure::not_started(const Command& command, const SystemError& error) {
  return CommandFailure{command.program, command.shown(), {}, error.message};
}

std::string CommandFailure::reason() const { return stderr_tail(stderr_text); }

// An empty start_error means the command ran, so it is command_failed. Otherwise it is io with the
// system's message, and the failure is kept for its program name.
GitError::GitError(const CommandFailure& failure)
    : GitError(failure.started() ? Kind::command_failed : Kind::io, failure, failure.start_error) {}

std::string GitError::display() const {
  switch (kind) {
    case Kind::command_failed: return "git command failed: " + failure.command;
    case Kind::io: return "io error: " + message;
    case Kind::refused: return message;
  }
  return message;
}

std::string GitError::reason() const { return kind == Kind::command_failed ? failure.reason() : ""; }

OpsError::OpsError(const CommandFailure& failure) : OpsError(GitError(failure)) {}

// Starts as a git error with GitError's text and reason. A refusal only changes the kind, so its
// message shows bare. gh and other programs replace the whole error. An io GitError built from a
// SystemError has an empty program, so it stays "git error: io error: ...".
OpsError::OpsError(const GitError& error) : kind(Kind::git), text(error.display()), why(error.reason()) {
  const CommandFailure& failure = error.failure;
  if (error.kind == GitError::Kind::refused)
    kind = Kind::message;
  else if (failure.program == "gh")
    *this = failure.started() ? OpsError(Kind::gh, failure.command).because(failure.reason())
                              : OpsError(Kind::io, failure.start_error);
  else if (!failure.program.empty() && failure.program != "git")
    *this = command_failed(failure);
}

OpsError OpsError::command_failed(const CommandFailure& failure) {
  OpsError error(Kind::command_failed, "");
  error.command = failure.command;
  error.stderr_text = std::string(trim(failure.stderr_text));
  return error;
}

std::string OpsError::display() const {
  switch (kind) {
    case Kind::git: return "git error: " + text;
    case Kind::gh: return "gh command failed: " + text;
    case Kind::core: return "core error: " + text;
    case Kind::io: return "io error: " + text;
    case Kind::command_failed: return "command failed: " + command + "\n" + stderr_text;
    case Kind::agent_failed: return "agent failed: " + text;
    case Kind::parse: return "parse error: " + text;
    case Kind::lint_failed: return "lint failed";
    case Kind::message: return text;
  }
  return text;
}

std::string stderr_tail(std::string_view stderr_text) { return last_lines(stderr_text); }

}  // namespace vantorel::ops
