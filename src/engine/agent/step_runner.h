// One call from a step name to a finished agent run: configuration, prompt, launch.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engine/agent/run_result.h"
#include "engine/errors.h"

namespace vantorel::engine {

struct StepRun {
  std::string step;
  std::optional<std::string> repo_root{};  // the process's working directory when absent
  std::vector<std::string> directions{};
  bool auto_mode = true;  // headless batch run, and the "auto" run mode
  bool clipboard = false;
  std::optional<std::string> model{};  // the configuration's agent_model when absent
};

// Gathers the step's prompt exactly as py_gather_context would (switches from the
// configuration), renders it and launches the agent in the repository root. Fails before
// any process starts when the prompt cannot be gathered.
[[nodiscard]] std::expected<AgentRunResult, EngineError> run_step(const StepRun& run);

}  // namespace vantorel::engine
