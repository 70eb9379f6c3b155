// Errors of the git layer (GitError) and of the workflows (OpsError), with their display
// texts. An OpsError wraps the errors of every layer below it. Beside its display text an
// error may carry a reason: the last lines a failed git or gh printed on stderr, which the
// display text leaves out and the front end shows under it.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "base/system_error.h"
#include "engine/errors.h"

namespace vantorel::ops {

struct GitError {
  // refused: the operation would have lost or touched work it must not (a detached HEAD
  // to land, uncommitted changes where it would merge); nothing was changed.
  enum class Kind { command_failed, io, refused };
  Kind kind;
  std::string command;      // command_failed (and io, when known): the command text shown to users
  std::string stderr_text;  // command_failed: what git or gh printed; not displayed
  std::string message;      // io: the system's message; refused: the whole text shown

  GitError(Kind kind, std::string command, std::string stderr_text, std::string message)
      : kind(kind), command(std::move(command)), stderr_text(std::move(stderr_text)), message(std::move(message)) {}
  // A program that could not start.
  GitError(const SystemError& error) : GitError(Kind::io, {}, {}, error.message) {}  // NOLINT

  static GitError failed(std::string command, std::string stderr_text) {
    return GitError(Kind::command_failed, std::move(command), std::move(stderr_text), {});
  }
  static GitError io_error(std::string message) { return GitError(Kind::io, {}, {}, std::move(message)); }
  static GitError refusal(std::string message) { return GitError(Kind::refused, {}, {}, std::move(message)); }

  std::string display() const;
  // The last lines of stderr of a failed command; empty otherwise.
  std::string reason() const;
};

struct OpsError {
  enum class Kind { git, core, io, command_failed, agent_failed, parse, lint_failed, message };
  Kind kind;
  std::string text;         // the inner display text or the message
  std::string command;      // command_failed only
  std::string stderr_text;  // command_failed only
  std::string why;          // the failed program's own words, when the display leaves them out

  OpsError(Kind kind, std::string text) : kind(kind), text(std::move(text)) {}
  // A refusal of the git layer reads the same in a workflow: it is not a git failure.
  OpsError(const GitError& error)  // NOLINT
      : kind(error.kind == GitError::Kind::refused ? Kind::message : Kind::git),
        text(error.display()),
        why(error.reason()) {}
  OpsError(const engine::EngineError& error) : kind(Kind::core), text(error.display()) {}  // NOLINT
  OpsError(const SystemError& error) : kind(Kind::io), text(error.message) {}              // NOLINT

  static OpsError message(std::string text) { return OpsError(Kind::message, std::move(text)); }
  static OpsError agent_failed(std::string text) { return OpsError(Kind::agent_failed, std::move(text)); }
  static OpsError parse(std::string text) { return OpsError(Kind::parse, std::move(text)); }
  static OpsError lint_failed() { return OpsError(Kind::lint_failed, ""); }
  static OpsError command_failed(std::string command, std::string stderr_text) {
    OpsError error(Kind::command_failed, "");
    error.command = std::move(command);
    error.stderr_text = std::move(stderr_text);
    return error;
  }
  // This error with `reason` as its reason.
  OpsError because(std::string reason) && {
    why = std::move(reason);
    return std::move(*this);
  }

  std::string display() const;
  std::string reason() const { return why; }
};

// The last lines of what a program printed on stderr, trimmed: enough to say why it
// failed without flooding the terminal.
std::string stderr_tail(std::string_view stderr_text);

}  // namespace vantorel::ops
