// The agents the workflows start for themselves (message writers, lint fixers, conflict
// resolvers): headless in the repository, with the configured model.
#pragma once

#include <expected>
#include <string>

#include "engine/agent/configured.h"
#include "engine/agent/run_result.h"
#include "engine/config/config.h"
#include "ops/errors.h"

namespace vantorel::ops {

// Runs the configured agent on `prompt` in `repo`, with the permissions `task` gets. Fails
// "agent failed: " with the launch error, or, when the agent exits non-zero, with its exit
// status and last lines ("claude exited with status 3: ..."). An agent that sends nothing for
// the configuration's agent_idle_timeout is ended, and the run fails saying so.
[[nodiscard]] std::expected<engine::AgentRunResult, OpsError> run_headless_agent(const std::string& repo,
                                                                                 const engine::Config& config,
                                                                                 const std::string& prompt,
                                                                                 engine::AgentTask task);

}  // namespace vantorel::ops
