/*
 * Converts prompt errors into engine errors and renders each kind with its display prefix.
 */
#include "engine/errors.h"

namespace vantorel::engine {

EngineError::EngineError(const PromptError& error) : kind(Kind::execution_failed), text(error.display()) {
  // A missing step keeps its bare text, so display adds the prefix only once.
  if (error.kind == PromptError::Kind::step_not_found) {
    kind = Kind::step_not_found;
    text = error.text;
  }
}

std::string EngineError::display() const {
  switch (kind) {
    case Kind::step_not_found: return "step not found: " + text;
    case Kind::execution_failed: return "execution failed: " + text;
    case Kind::io: return "io error: " + text;
    case Kind::message: return text;
  }
  return text;
}

}  // namespace vantorel::engine
