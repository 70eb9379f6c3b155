#include "ops/errors.h"

namespace vantorel::ops {

std::string GitError::display() const {
  switch (kind) {
    case Kind::command_failed: return "git command failed: " + command;
    case Kind::io: return "io error: " + message;
    case Kind::refused: return message;
  }
  return message;
}

std::string OpsError::display() const {
  switch (kind) {
    case Kind::git: return "git error: " + text;
    case Kind::core: return "core error: " + text;
    case Kind::load: return "load error: " + text;
    case Kind::io: return "io error: " + text;
    case Kind::command_failed: return "command failed: " + command + "\n" + stderr_text;
    case Kind::agent_failed: return "agent failed: " + text;
    case Kind::parse: return "parse error: " + text;
    case Kind::lint_failed: return "lint failed";
    case Kind::message: return text;
  }
  return text;
}

}  // namespace vantorel::ops
