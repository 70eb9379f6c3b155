#include "ops/errors.h"

#include "base/text.h"

namespace vantorel::ops {

std::string GitError::display() const {
  switch (kind) {
    case Kind::command_failed: return "git command failed: " + command;
    case Kind::io: return "io error: " + message;
    case Kind::refused: return message;
  }
  return message;
}

std::string GitError::reason() const { return kind == Kind::command_failed ? stderr_tail(stderr_text) : ""; }

std::string OpsError::display() const {
  switch (kind) {
    case Kind::git: return "git error: " + text;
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
