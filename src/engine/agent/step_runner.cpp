#include "engine/agent/step_runner.h"

#include <algorithm>
#include <filesystem>

#include "base/result.h"
#include "engine/agent/configured.h"
#include "engine/agent/launch.h"
#include "engine/config/config.h"
#include "engine/prompt/format.h"
#include "engine/prompt/gather.h"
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

  const std::string prompt = format_prompt(components);
  if (!run.auto_mode && prompt.size() > prompt_argument_limit)
    return std::unexpected(prompt_too_large_for_terminal(prompt.size(), largest_sections(components)));

  AgentLaunchOptions options;
  if (!root.empty()) options.cwd = root;
  options.auto_mode = run.auto_mode;
  options.skip_permissions = config.yolo;
  options.chrome = config.chrome;
  return launch_agent(model, prompt, options);
}

}  // namespace vantorel::engine
