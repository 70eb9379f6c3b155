// Errors of step and direction loading, with their display texts.
#pragma once

#include <string>

namespace vantorel::engine {

// Error of the step and direction loaders.
struct PromptError {
  enum class Kind {
    step_not_found,
    direction_not_found,
    invalid_step,
    invalid_direction,
    io,
  };
  Kind kind;
  std::string text;

  std::string display() const;
};

}  // namespace vantorel::engine
