#include "ops/agent_run.h"

#include "engine/agent/configured.h"
#include "engine/agent/launch.h"

namespace vantorel::ops {

std::expected<engine::AgentRunResult, OpsError> run_headless_agent(const std::string& repo,
                                                                   const engine::Config& config,
                                                                   const std::string& prompt) {
  auto run = engine::launch_agent(config.agent_model, prompt, engine::headless_options(config, repo));
  if (!run) return std::unexpected(OpsError::agent_failed(run.error().display()));
  if (run->exit_code != 0) return std::unexpected(OpsError::agent_failed(run->stderr_text));
  return std::move(*run);
}

}  // namespace vantorel::ops
