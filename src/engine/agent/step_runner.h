// One call from a step name to a finished agent run: configuration, prompt, launch. What a
// run sends (its mode, the program and every argument, where the prompt goes) is decided
// here, once, and a front end asks for that plan rather than deciding again; the run
// starts exactly the plan's command.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engine/agent/command.h"
#include "engine/agent/launch.h"
#include "engine/agent/run_result.h"
#include "engine/config/config.h"
#include "engine/errors.h"
#include "engine/prompt/components.h"

namespace vantorel::engine {

// What a look at the prompt (`vr prompt --diff ...`) sets instead of the configuration.
struct ContextOverrides {
  std::optional<bool> vrdocs{};
  std::optional<bool> diff_files{};
  std::optional<bool> diff{};
  std::optional<std::string> area{};
  std::optional<std::string> wave{};
};

// How a headless run delivers the agent's output: captured and returned at the end
// (batch), or as events while it runs (the agent's JSON event stream, for a live view).
enum class StepOutput { batch, live_events };

struct StepRun {
  std::string step;
  std::optional<std::string> repo_root{};  // the process's working directory when absent
  std::vector<std::string> directions{};
  // Headless, with the "auto" run mode in the prompt. Absent: interactive when the
  // configuration's `interactive` list names the step or its front matter says so.
  std::optional<bool> auto_mode = true;
  bool clipboard = false;
  std::optional<std::string> standard_input{};  // what the front end read from a pipe (standard_input.h)
  std::optional<std::string> model{};           // the configuration's agent_model when absent
  std::optional<bool> working_changes{};        // absent: the step's front matter decides
  std::optional<bool> review{};                 // absent: the step's front matter decides
  ReviewReader read_review{};                   // the pull request's review, by a layer that reaches the forge
  ContextOverrides context{};
  StepOutput output = StepOutput::batch;  // an interactive run ignores it
};

// Everything a step run sends, decided.
struct StepPlan {
  std::string root;
  Config config;
  std::string model;  // the model text ("claude:opus")
  bool auto_mode = true;
  PromptComponents components;
  std::string prompt;
  std::uint64_t context_window = 0;  // in tokens, of the model's agent
  // The one document that takes more than half of the prompt, and how to leave it out
  // (dominant_document.h); absent when none does.
  std::optional<std::string> dominant_document{};
  // Why the plan cannot run (a prompt over the context window, or too large to be the
  // argument of an interactive run); run_plan refuses it before the agent starts.
  std::optional<std::string> refusal{};
  // The commands a headless run that edits files may also run: the configuration's `allow`
  // (the repository file's once trusted), then the step's own front-matter `allow` when the
  // step is vr's or the user's. Empty for a run that asks, or may do anything (yolo).
  std::vector<std::string> allowed{};
  // What a repository step's front-matter `allow` asks for beyond `allowed`: the
  // repository's say-so, which the configuration must repeat to count.
  std::vector<std::string> unheeded_allow{};
  // The run exactly as it starts, in the repository root: every argument (a live run's
  // event-stream switches among them), the prompt where it goes, where the output goes.
  AgentLaunch launch;
};

// Gathers the step's prompt exactly as py_gather_context would (switches from the
// configuration) and decides the mode and the command. Fails as gathering does; a prompt
// the run could not send is a plan with a refusal, so that it can still be shown.
[[nodiscard]] std::expected<StepPlan, EngineError> plan_step(const StepRun& run);

// Runs exactly the plan's launch; a plan with a refusal fails with execution failed and
// starts nothing.
[[nodiscard]] std::expected<AgentRunResult, EngineError> run_plan(const StepPlan& plan);

// plan_step, then run_plan.
[[nodiscard]] std::expected<AgentRunResult, EngineError> run_step(const StepRun& run);

}  // namespace vantorel::engine
