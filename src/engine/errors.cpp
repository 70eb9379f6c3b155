#include "engine/errors.h"

namespace vantorel::engine {

EngineError::EngineError(const PromptError& error) : kind(Kind::execution_failed), text(error.display()) {
  switch (error.kind) {
    case PromptError::Kind::flow_not_found:
      kind = Kind::flow_not_found;
      text = error.text;
      break;
    case PromptError::Kind::step_not_found:
      kind = Kind::step_not_found;
      text = error.text;
      break;
    case PromptError::Kind::invalid_flow:
      kind = Kind::invalid_flow;
      text = error.text;
      break;
    default: break;
  }
}

std::string EngineError::display() const {
  switch (kind) {
    case Kind::flow_not_found: return "flow not found: " + text;
    case Kind::step_not_found: return "step not found: " + text;
    case Kind::invalid_flow: return "invalid flow: " + text;
    case Kind::execution_failed: return "execution failed: " + text;
    case Kind::worktree: return "worktree error: " + text;
    case Kind::store: return "store error: " + text;
    case Kind::io: return "io error: " + text;
  }
  return text;
}

}  // namespace vantorel::engine
