// The engine's one error type (prompt gathering, agent runs, step runs), with its display
// texts. Every lower error converts into it: a loading error as its kind says, a system
// error as io error.
#pragma once

#include <string>

#include "base/system_error.h"
#include "engine/prompt/errors.h"

namespace vantorel::engine {

// Error of the engine: prompt gathering, agent runs, step runs.
struct EngineError {
  enum class Kind { step_not_found, execution_failed, io };
  Kind kind;
  std::string text;

  EngineError(Kind kind, std::string text) : kind(kind), text(std::move(text)) {}
  // A missing step keeps its kind and text; every other prompt error becomes execution
  // failed carrying the prompt error's whole display text.
  EngineError(const PromptError& error);  // NOLINT: implicit, so VR_TRY converts
  EngineError(const SystemError& error) : kind(Kind::io), text(error.message) {}  // NOLINT

  std::string display() const;
};

}  // namespace vantorel::engine
