// Errors of prompt loading and of the engine, with their display texts.
#pragma once

#include <string>

#include "base/system_error.h"

namespace vantorel::engine {

// Error of the step and direction loaders.
struct PromptError {
  enum class Kind {
    flow_not_found,
    step_not_found,
    direction_not_found,
    invalid_flow,
    invalid_step,
    invalid_direction,
    io,
  };
  Kind kind;
  std::string text;

  std::string display() const;
};

// Error of the engine: prompt gathering, agent runs, step runs.
struct EngineError {
  enum class Kind {
    flow_not_found,
    step_not_found,
    invalid_flow,
    execution_failed,
    worktree,
    store,
    io,
  };
  Kind kind;
  std::string text;

  EngineError(Kind kind, std::string text) : kind(kind), text(std::move(text)) {}
  // Flow and step kinds keep their kind and text; every other prompt error becomes
  // execution failed carrying the prompt error's whole display text.
  EngineError(const PromptError& error);  // NOLINT: implicit, so VR_TRY converts
  EngineError(const SystemError& error) : kind(Kind::io), text(error.message) {}  // NOLINT

  std::string display() const;
};

}  // namespace vantorel::engine
