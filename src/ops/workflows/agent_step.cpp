/*
 * Runs the configured agent headless so that it fixes something itself: the context is gathered as
 * the configuration asks, tagged with the workflow's step, formatted into a prompt, given the
 * workflow's own task when there is one, and run in the worktree.
 */
#include "ops/workflows/agent_step.h"

#include "engine/agent/configured.h"
#include "engine/prompt/format.h"
#include "engine/prompt/gather.h"
#include "ops/agent_run.h"

namespace vantorel::ops {

std::expected<void, OpsError> run_fixing_agent(const Repository& repo, FixAt at, const std::optional<std::string>& step,
                                               const std::optional<std::string>& task) {
  const engine::Config& config = repo.config;
  engine::ContextRequest request = engine::configured_request(config, repo.worktree);
  // At a stopped rebase the branch is left absent, so no branch diff enters the prompt.
  request.known_branch = engine::KnownBranch{.branch = at == FixAt::branch ? repo.branch : std::nullopt,
                                             .default_branch = repo.default_branch};
  request.step = step;
  request.run_mode = "auto";
  request.directions = config.direction.value_or(std::vector<std::string>{});
  request.clipboard = config.paste;
  const engine::PromptComponents components = VR_TRY(engine::gather_context(request));

  std::string prompt = engine::format_prompt(components);
  // The task goes onto the formatted prompt, not into the gathered components.
  if (task) prompt = engine::with_task(prompt, *task);
  VR_TRY(run_headless_agent(repo.worktree, config, prompt, engine::AgentTask::fix));
  return {};
}

}  // namespace vantorel::ops
