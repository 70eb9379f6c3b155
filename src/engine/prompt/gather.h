// Gathering a step's prompt from the repository, phase by phase.
#pragma once

#include <expected>

#include "engine/errors.h"
#include "engine/prompt/components.h"

namespace vantorel::engine {

// Runs the phases in order (step, directions, documents, diff, explicit files,
// clipboard, usage document, area documents), each ending with its debug event on the
// target "vantorel_engine::prompt", the whole with the event prompt.context_gathered. The
// first failing phase ends the call; nothing is returned in part.
[[nodiscard]] std::expected<PromptComponents, EngineError> gather_context(const ContextRequest& request);

}  // namespace vantorel::engine
