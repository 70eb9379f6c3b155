#include "engine/agent/step_runner.h"

#include <algorithm>
#include <filesystem>

#include "base/git_folders.h"
#include "base/result.h"
#include "engine/agent/configured.h"
#include "engine/agent/launch.h"
#include "engine/config/allowed_commands.h"
#include "engine/config/config.h"
#include "engine/config/model_spec.h"
#include "engine/prompt/dominant_document.h"
#include "engine/prompt/format.h"
#include "engine/prompt/gather.h"
#include "engine/prompt/steps.h"
#include "engine/prompt/tokenizer.h"

namespace vantorel::engine {
namespace {

std::string working_directory() {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  return error ? std::string() : current.string();
}

// "largest sections: document README.md 204800 bytes (51200 tokens), step implement ...": the
// three biggest content pieces, for a prompt too large to run interactively.
std::string largest_sections(const PromptComponents& components) {
  std::vector<PromptPiece> pieces = content_pieces(components);
  const std::size_t shown = std::min<std::size_t>(pieces.size(), 3);
  std::partial_sort(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(shown), pieces.end(),
                    [](const PromptPiece& a, const PromptPiece& b) { return a.text.size() > b.text.size(); });
  std::string text = "largest sections:";
  for (std::size_t i = 0; i < shown; ++i) {
    const PromptPiece& piece = pieces[i];
    text.append(i == 0 ? " " : ", ").append(piece.kind);
    if (!piece.name.empty()) text.append(" ").append(piece.name);
    text.append(" " + std::to_string(piece.text.size()) + " bytes (" + std::to_string(count_tokens(piece.text)) +
                " tokens)");
  }
  return text;
}

void apply(const ContextOverrides& context, ContextRequest& request) {
  if (context.vrdocs) request.vrdocs = *context.vrdocs;
  if (context.diff_files) request.diff_files = *context.diff_files;
  if (context.diff) request.diff = *context.diff;
  if (context.area) request.area = context.area;
  if (context.wave) request.wave = context.wave;
}

// Why a plan cannot be sent: an interactive prompt that cannot be one argument, or a prompt
// the model cannot take in (it would fail only after the agent started, and cost).
std::optional<std::string> refusal_of(const StepPlan& plan, std::uint64_t tokens) {
  if (!plan.auto_mode && plan.prompt.size() > prompt_argument_limit)
    return prompt_too_large_for_terminal(plan.prompt.size(), largest_sections(plan.components)).text;
  if (tokens > plan.context_window)
    return "the prompt is " + std::to_string(tokens) + " tokens, over " + plan.model + "'s context window of " +
           std::to_string(plan.context_window) + " tokens; " + largest_sections(plan.components);
  return std::nullopt;
}

// A repository step's front matter is the repository's text: trust records only the content
// of its configuration file, so a step file changed by a pull could widen what runs without
// a word. Its entries count when the configuration allows them too; vr's steps and the
// user's own count as they are.
void decide_allowed(StepPlan& plan) {
  const Step& step = *plan.components.step;
  if (!plan.auto_mode || plan.config.yolo) return;
  plan.allowed = plan.config.allow;
  if (step.scope != StepScope::repository) {
    plan.allowed = merged_commands(std::move(plan.allowed), step.allow);
    return;
  }
  for (const std::string& command : step.allow)
    if (std::ranges::find(plan.allowed, command) == plan.allowed.end() &&
        std::ranges::find(plan.unheeded_allow, command) == plan.unheeded_allow.end())
      plan.unheeded_allow.push_back(command);
}

}  // namespace

std::expected<StepPlan, EngineError> plan_step(const StepRun& run) {
  StepPlan plan;
  plan.root = run.repo_root ? *run.repo_root : working_directory();
  plan.config = config_or_default(std::filesystem::path(plan.root));
  plan.model = run.model.value_or(plan.config.agent_model);

  ContextRequest request = configured_request(plan.config, plan.root);
  apply(run.context, request);
  request.step = run.step;
  request.directions = run.directions;
  request.clipboard = run.clipboard;
  request.standard_input = run.standard_input;
  request.working_changes = run.working_changes;
  request.review = run.review;
  request.read_review = run.read_review;
  plan.components = VR_TRY(gather_context(request));
  // Interactive when the caller did not say otherwise and the configuration's `interactive`
  // list or the step's own front matter asks for it.
  plan.auto_mode =
      run.auto_mode.value_or(std::ranges::find(plan.config.interactive, run.step) == plan.config.interactive.end() &&
                             !plan.components.step->interactive.value_or(false));
  if (plan.auto_mode) plan.components.run_mode = "auto";
  plan.prompt = format_prompt(plan.components);
  const ModelSpec model_spec = parse_model(plan.model);
  plan.context_window = context_window(model_spec.backend);
  const std::uint64_t tokens = count_tokens(plan.prompt);
  plan.refusal = refusal_of(plan, tokens);
  plan.dominant_document = dominant_document_note(plan.components, tokens);
  decide_allowed(plan);

  AgentLaunchOptions options;
  if (!plan.root.empty()) options.cwd = plan.root;
  options.auto_mode = plan.auto_mode;
  options.stream = plan.auto_mode && run.output == StepOutput::live_events;
  options.skip_permissions = plan.config.yolo;
  options.chrome = plan.config.chrome;
  options.allowed_commands = plan.allowed;
  if (!plan.root.empty()) options.git_folders = git_folders(plan.root);
  plan.launch = decide_launch(plan.model, plan.prompt, options, options.stream ? StreamTo::events : StreamTo::terminal);
  plan.launch.idle_timeout = idle_timeout(plan.config);
  return plan;
}

std::expected<AgentRunResult, EngineError> run_plan(const StepPlan& plan) {
  if (plan.refusal) return std::unexpected(EngineError(EngineError::Kind::execution_failed, *plan.refusal));
  return run_launch(plan.launch);
}

std::expected<AgentRunResult, EngineError> run_step(const StepRun& run) { return run_plan(VR_TRY(plan_step(run))); }

}  // namespace vantorel::engine
