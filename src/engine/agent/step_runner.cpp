#include "engine/agent/step_runner.h"

#include <filesystem>

#include "base/result.h"
#include "engine/agent/configured.h"
#include "engine/agent/launch.h"
#include "engine/config/config.h"
#include "engine/prompt/format.h"
#include "engine/prompt/gather.h"

namespace vantorel::engine {
namespace {

std::string working_directory() {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  return error ? std::string() : current.string();
}

}  // namespace

std::expected<AgentRunResult, EngineError> run_step(const StepRun& run) {
  const std::string root = run.repo_root ? *run.repo_root : working_directory();
  const Config config = config_or_default(std::filesystem::path(root));
  const std::string model = run.model.value_or(config.agent_model);

  ContextRequest request = configured_request(config, root);
  request.step = run.step;
  request.directions = run.directions;
  request.clipboard = run.clipboard;
  if (run.auto_mode) request.run_mode = "auto";
  const PromptComponents components = VR_TRY(gather_context(request));

  AgentLaunchOptions options;
  if (!root.empty()) options.cwd = root;
  options.auto_mode = run.auto_mode;
  options.skip_permissions = config.yolo;
  options.chrome = config.chrome;
  return launch_agent(model, format_prompt(components), options);
}

}  // namespace vantorel::engine
