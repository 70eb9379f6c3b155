/*
 * Turns a PromptError into its message, prefixing the text with the kind of failure.
 */
#include "engine/prompt/errors.h"

namespace vantorel::engine {

std::string PromptError::display() const {
  switch (kind) {
    case Kind::step_not_found: return "step not found: " + text;
    case Kind::direction_not_found: return "direction not found: " + text;
    case Kind::invalid_step: return "invalid step: " + text;
    case Kind::invalid_direction: return "invalid direction: " + text;
    case Kind::io: return "io error: " + text;
  }
  // This is reached only for a kind value outside the listed cases, and then gives the bare text.
  return text;
}

}  // namespace vantorel::engine
