// The one place agent programs are started: interactively on the user's terminal, in
// batch (stdin at end of file, output captured), or streaming (output shown line by line
// as it arrives and captured too).
#pragma once

#include <expected>
#include <string>

#include "engine/agent/command.h"
#include "engine/agent/run_result.h"
#include "engine/prompt/errors.h"

namespace vantorel::engine {

// Runs the agent the model text names ("claude:opus", "codex", ...) with `prompt` as its
// last argument (none when empty) in options.cwd. An explicit options.model_variant wins
// over the model text's. Interactive when !auto_mode, batch when auto_mode && !stream,
// streaming when both. A non-zero exit is a result, not an error; the error is io error
// when the program cannot be started or waited for.
[[nodiscard]] std::expected<AgentRunResult, EngineError> launch_agent(const std::string& model,
                                                                      const std::string& prompt,
                                                                      const AgentLaunchOptions& options);

}  // namespace vantorel::engine
