// The engine's errors, their display texts, and which function returns which.
//
//  - PromptError (engine/prompt/errors.h): the step and direction loaders, a step's
//    front matter included: "step not found: {}", "direction not found: {}", "invalid
//    step: {}", "invalid direction: {}", "io error: {}".
//  - EngineError: every other function of the engine whose failure reaches a caller as
//    text: prompt gathering, agent runs and step runs ("step not found: {}", "execution
//    failed: {}", "io error: {}"), and the engine's own words, shown as they are (message):
//    a broken configuration file, a trust record that cannot be read or written, a model
//    text or a land value the engine refuses. A reader a caller hands the engine (the
//    review of a pull request, which only a layer above can read) fails with an
//    EngineError in its own words, with what the program it ran said as the reason.
//  - SystemError (base/system_error.h): a function that only reads a file or starts a
//    program and leaves the words to its caller (the diff's git, branch names).
//  - A plain string only for a parser's message that its caller wraps in one of these:
//    the YAML reader's (load_document; "YAML parse error in {path}: {}" of a configuration
//    file, "invalid step: {}" of a step's front matter) and the configuration converter's
//    ("Config validation error: {}").
// A PromptError converts into EngineError (a missing step keeps its kind and text, every
// other becomes execution failed with the whole of its display text), a SystemError into
// io error, so VR_TRY propagates; a workflow shows an EngineError as "core error: {}",
// keeping its reason.
#pragma once

#include <string>

#include "base/system_error.h"
#include "engine/prompt/errors.h"

namespace vantorel::engine {

struct EngineError {
  enum class Kind { step_not_found, execution_failed, io, message };
  Kind kind;
  std::string text;
  std::string why;  // what a program the engine relied on said, when the display leaves it out

  EngineError(Kind kind, std::string text) : kind(kind), text(std::move(text)) {}
  EngineError(const PromptError& error);  // NOLINT: implicit, so VR_TRY converts
  EngineError(const SystemError& error) : kind(Kind::io), text(error.message) {}  // NOLINT

  // The engine's own words, shown as they are.
  static EngineError message(std::string text) { return EngineError(Kind::message, std::move(text)); }

  // This error with `reason` as its reason.
  EngineError because(std::string reason) && {
    why = std::move(reason);
    return std::move(*this);
  }

  std::string display() const;
  std::string reason() const { return why; }
};

}  // namespace vantorel::engine
