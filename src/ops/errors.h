// The errors of the ops layer, their display texts, and which function returns which.
//
// A command that did not succeed, git's or gh's alike, is a CommandFailure: what running
// one (ops/git/runner.h) fails with. It has no words of its own; the layer's two errors
// word it, each as its readers expect:
//
//  - GitError, the error of the git layer: a failed command, a program that could not
//    start, or a refusal before anything ran. The module's git and gh primitives
//    (vantorel.engine.git) raise its texts, which are fixed: "git command failed:
//    <command>" (a gh command's too: "git command failed: gh pr create --draft --fill"),
//    "io error: <the system's message>", a refusal as it is.
//  - OpsError, the error of the workflows, which wraps every error below it. A failed
//    command reads by its program, whichever of the two carried it, with the last lines
//    of its stderr as the reason:
//      git: "git error: git command failed: <command>" ("git error: io error: <message>"
//           when git could not start);
//      gh:  "gh command failed: <command>" ("io error: <message>" when gh could not start);
//      any other program: in the command's own words, as below.
//    Where a workflow reports a command in the command's own words instead, it says so
//    with OpsError::command_failed: "command failed: <command>\n<its stderr, trimmed>" (the
//    texts the module fixes for creating, editing, readying and merging a pull request,
//    and a remote's refusal to delete a branch). A refusal of the git layer reads as the
//    workflow's own message, an engine error as "core error: <its text>", a system error
//    as "io error: <message>".
//
// Which a function returns:
//  - ops/git: GitError, unless the function can fail in words of its own (a message, an
//    io error it words itself) or calls one that returns OpsError; then OpsError.
//  - ops/gh, ops/messages, ops/workflows: OpsError. gh has no layer of its own, and
//    GitError's texts name git. The exceptions are the three gh primitives (pr_exists,
//    pr_create_draft, pr_merge_squash_auto), whose GitError texts the module fixes.
// Whichever carried it, a failed command reads the same in a workflow; only a git that
// could not start for captured(), whose error is the system's, reads "io error: <message>"
// where the function returns OpsError and "git error: io error: <message>" through GitError.
//
// Beside its display text an error may carry a reason: the last lines a failed git or gh
// printed on stderr, which the display text leaves out and the front end shows under it.
#pragma once

#include <string>
#include <string_view>

#include "base/command.h"
#include "base/result.h"
#include "base/system_error.h"
#include "engine/errors.h"

namespace vantorel::ops {

// A command that did not succeed: it ran and failed (a non-zero exit, a signal, a refusal
// of a caller's value before it ran), or it could not start.
struct CommandFailure {
  std::string program;      // as the command names it: "git", "gh"
  std::string command;      // the text shown to users (Command::shown())
  std::string stderr_text;  // what it printed on stderr, lossy and untrimmed; not displayed
  std::string start_error;  // why it could not start (the system's message); empty when it ran

  // The failure of `command` with `stderr_text` as what it said.
  static CommandFailure of(const Command& command, std::string stderr_text);
  // `command` could not start, for `error`.
  static CommandFailure not_started(const Command& command, const SystemError& error);

  bool started() const { return start_error.empty(); }
  // The last lines of its stderr; empty when it could not start.
  std::string reason() const;
};

struct GitError {
  // refused: the operation would have lost or touched work it must not (a detached HEAD
  // to land, uncommitted changes where it would merge); nothing was changed.
  enum class Kind { command_failed, io, refused };
  Kind kind;
  CommandFailure failure;  // command_failed, and io when a command could not start
  std::string message;     // io: the system's message; refused: the whole text shown

  GitError(Kind kind, CommandFailure failure, std::string message)
      : kind(kind), failure(std::move(failure)), message(std::move(message)) {}
  GitError(const CommandFailure& failure);  // NOLINT: implicit, so VR_TRY converts
  // A program that could not start, or a system call that failed.
  GitError(const SystemError& error) : GitError(Kind::io, {}, error.message) {}  // NOLINT
  static GitError refusal(std::string message) { return GitError(Kind::refused, {}, std::move(message)); }

  std::string display() const;
  // The last lines of stderr of a failed command; empty otherwise.
  std::string reason() const;
};

struct OpsError {
  enum class Kind { git, gh, core, io, command_failed, agent_failed, parse, lint_failed, message };
  Kind kind;
  std::string text;         // the inner display text, gh's command, or the message
  std::string command;      // command_failed only
  std::string stderr_text;  // command_failed only: trimmed
  std::string why;          // the failed program's own words, when the display leaves them out

  OpsError(Kind kind, std::string text) : kind(kind), text(std::move(text)) {}
  // By the program that failed: "git error: ...", "gh command failed: ...", any other in
  // its own words.
  OpsError(const CommandFailure& failure);  // NOLINT: implicit, so VR_TRY converts
  // A refusal of the git layer reads the same in a workflow: it is not a git failure.
  OpsError(const GitError& error);            // NOLINT
  OpsError(const engine::EngineError& error)  // NOLINT
      : kind(Kind::core), text(error.display()), why(error.reason()) {}
  OpsError(const SystemError& error) : kind(Kind::io), text(error.message) {}  // NOLINT

  static OpsError message(std::string text) { return OpsError(Kind::message, std::move(text)); }
  static OpsError agent_failed(std::string text) { return OpsError(Kind::agent_failed, std::move(text)); }
  static OpsError parse(std::string text) { return OpsError(Kind::parse, std::move(text)); }
  static OpsError lint_failed() { return OpsError(Kind::lint_failed, ""); }
  // A failed command in its own words: "command failed: <command>\n<trimmed stderr>".
  static OpsError command_failed(const CommandFailure& failure);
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
