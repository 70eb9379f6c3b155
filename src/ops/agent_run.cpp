/*
 * Runs one headless agent for a workflow. It builds the launch from the configured model and the
 * task's options, then runs it. A launch error or a non-zero exit becomes an agent_failed error.
 */
#include "ops/agent_run.h"

#include "engine/agent/command.h"
#include "engine/agent/failure.h"
#include "engine/agent/launch.h"
#include "engine/config/model_spec.h"

namespace vantorel::ops {

std::expected<engine::AgentRunResult, OpsError> run_headless_agent(const std::string& repo,
                                                                   const engine::Config& config,
                                                                   const std::string& prompt, engine::AgentTask task) {
  engine::AgentLaunch launch =
      engine::decide_launch(config.agent_model, prompt, engine::headless_options(config, repo, task));
  // This overwrites whatever idle timeout decide_launch chose, so the configuration's value is the
  // one the run uses.
  launch.idle_timeout = engine::idle_timeout(config);
  auto run = engine::run_launch(launch);
  if (!run) return std::unexpected(OpsError::agent_failed(run.error().display()));
  if (run->exit_code != 0) {
    // The failure text names the program of the configured model's backend, not the launch's own
    // record of it.
    const std::string_view program = engine::agent_program(engine::parse_model(config.agent_model).backend);
    return std::unexpected(OpsError::agent_failed(engine::agent_failure_text(program, *run)));
  }
  return std::move(*run);
}

}  // namespace vantorel::ops
