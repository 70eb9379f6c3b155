#include "ops/workflows/agent_step.h"

#include "engine/agent/launch.h"
#include "engine/config/config.h"
#include "engine/prompt/format.h"
#include "engine/prompt/gather.h"

namespace vantorel::ops {

std::expected<void, OpsError> run_fixing_agent(const std::string& repo, const std::optional<std::string>& step,
                                               const std::optional<std::string>& task) {
  const engine::Config config = engine::config_or_default(std::filesystem::path(repo));
  engine::ContextRequest request{.repo_root = repo, .step = step, .run_mode = "auto", .area = config.area};
  request.directions = config.direction.value_or(std::vector<std::string>{});
  request.vrdocs = config.vrdocs;
  request.diff_files = config.diff_files;
  request.diff = config.diff;
  request.clipboard = config.paste;
  const engine::PromptComponents components = VR_TRY(engine::gather_context(request));

  std::string prompt = engine::format_prompt(components);
  if (task) prompt = engine::with_task(prompt, *task);
  engine::AgentLaunchOptions options;
  options.cwd = repo;
  options.auto_mode = true;
  options.skip_permissions = true;
  options.chrome = config.chrome;
  auto run = engine::launch_agent(config.agent_model, prompt, options);
  if (!run) return std::unexpected(OpsError::agent_failed(run.error().display()));
  if (run->exit_code != 0) return std::unexpected(OpsError::agent_failed(run->stderr_text));
  return {};
}

}  // namespace vantorel::ops
