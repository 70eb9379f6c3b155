// Private functions for the `vr` front end: what it shows beyond the module's specified
// surface. Attached to the top-level module without entering its __all__.
#include <array>

#include "engine/agent/command.h"
#include "engine/agent/failure.h"
#include "engine/config/config_report.h"
#include "engine/prompt/format.h"
#include "engine/prompt/step_listing.h"
#include "engine/prompt/tokenizer.h"
#include "ops/git/repository.h"
#include "ops/git/repository_facts.h"
#include "ops/workflows/commit.h"
#include "ops/workflows/land.h"
#include "py/functions.h"
#include "py/observer.h"
#include "py/records.h"
#include "py/result_classes.h"
#include "py/signature.h"
#include "py/values.h"

namespace vantorel::py {
namespace {

using engine::Config;

PyObject* text_or_none(const std::string& text) { return text.empty() ? Py_NewRef(Py_None) : to_python(text); }

PyObject* summary_value(const engine::SummaryConfig& summary) {
  return dict_of(
      {{"path", to_python(summary.path)}, {"tokens", to_python(summary.tokens)}, {"model", to_python(summary.model)}});
}

PyObject* skill_source_value(const engine::SkillSourceConfig& source) {
  return dict_of(
      {{"name", to_python(source.name)}, {"prefix", to_python(source.prefix)}, {"path", to_python(source.path)}});
}

PyObject* config_values(const Config& c) {
  return dict_of({
      {"agent_model", to_python(c.agent_model)},
      {"yolo", to_python(c.yolo)},
      {"chrome", to_python(c.chrome)},
      {"push", to_python(c.push)},
      {"pr", to_python(c.pr)},
      {"land", to_python(c.land)},
      {"context", to_python(c.context)},
      {"exclude", to_python(c.exclude)},
      {"ide", dict_of({{"warp", to_python(c.ide.warp)},
                       {"cursor", to_python(c.ide.cursor)},
                       {"workspace", to_python(c.ide.workspace)}})},
      {"interactive", to_python(c.interactive)},
      {"include_vantorel_doc", to_python(c.include_vantorel_doc)},
      {"vrdocs", to_python(c.vrdocs)},
      {"diff", to_python(c.diff)},
      {"diff_files", to_python(c.diff_files)},
      {"paste", to_python(c.paste)},
      {"direction", to_python(c.direction)},
      {"area", to_python(c.area)},
      {"summaries", list_of(c.summaries, summary_value)},
      {"summary_tokens", to_python(c.summary_tokens)},
      {"skill_sources", list_of(c.skill_sources, skill_source_value)},
      {"branch_names", c.branch_names ? dict_of({{"schema", to_python(c.branch_names->schema)}}) : Py_NewRef(Py_None)},
      {"lint_check", to_python(c.lint_check)},
      {"autoprune", dict_of({{"enabled", to_python(c.autoprune.enabled)},
                             {"poll_interval_seconds", to_python(c.autoprune.poll_interval_seconds)}})},
      {"budgets", dict_of({{"area", to_python(c.budgets.area)},
                           {"docs", to_python(c.budgets.docs)},
                           {"diff", to_python(c.budgets.diff)}})},
  });
}

PyObject* unknown_key_value(const engine::UnknownConfigKey& unknown) {
  return dict_of({{"key", to_python(unknown.key)},
                  {"line", to_python(static_cast<std::uint64_t>(unknown.line))},
                  {"column", to_python(static_cast<std::uint64_t>(unknown.column))},
                  {"closest", text_or_none(unknown.closest)}});
}

PyObject* file_value(const char* scope, const engine::ConfigFileReport& file) {
  return dict_of({{"scope", to_python(std::string_view(scope))},
                  {"path", to_python(file.path.string())},
                  {"state", to_python(std::string_view(engine::config_file_state_name(file.state)))},
                  {"error", text_or_none(file.error)},
                  {"unknown_keys", list_of(file.unknown_keys, unknown_key_value)}});
}

PyObject* origins_value(const std::vector<engine::ConfigKeyOrigin>& origins) {
  Ref dict(PyDict_New());
  if (!dict) return nullptr;
  for (const engine::ConfigKeyOrigin& origin : origins) {
    Ref key(to_python(origin.key));
    Ref name(to_python(std::string_view(engine::config_origin_name(origin.origin))));
    if (!key || !name || PyDict_SetItem(dict.get(), key.get(), name.get()) < 0) return nullptr;
  }
  return dict.release();
}

// _config_report(repo_root=None) -> {"files": [...], "error": str | None, "values": {...},
// "origins": {key: "default" | "home" | "repository" | "home+repository"}}
constexpr Signature config_report_signature{"_config_report", OptionalPath{"repo_root"}};
PyObject* config_report(const std::optional<std::string>& repo_root) {
  std::optional<std::filesystem::path> root;
  if (repo_root) root = *repo_root;
  const engine::ConfigReport report = engine::config_report(root);
  Ref files(PyList_New(0));
  if (!files) return nullptr;
  Ref home(file_value("home", report.home));
  if (!home || PyList_Append(files.get(), home.get()) < 0) return nullptr;
  if (report.repository) {
    Ref repository(file_value("repository", *report.repository));
    if (!repository || PyList_Append(files.get(), repository.get()) < 0) return nullptr;
  }
  return dict_of({{"files", files.release()},
                  {"error", to_python(report.error)},
                  {"values", config_values(report.config)},
                  {"origins", origins_value(report.origins)}});
}

PyObject* listed_value(const engine::ListedName& entry) {
  return dict_of({{"name", to_python(entry.name)},
                  {"scope", to_python(entry.scope)},
                  {"folder", text_or_none(entry.folder)},
                  {"path", to_python(entry.path)},
                  {"interactive", to_python(entry.interactive)},
                  {"summary", to_python(entry.summary)}});
}

// _list_steps(repo_root) / _list_directions(repo_root) -> [{"name", "scope", "folder",
// "path", "interactive", "summary"}, ...] in lookup order: a name's first entry is used.
constexpr Signature list_steps_signature{"_list_steps", Path{"repo_root"}};
PyObject* list_steps(const std::string& repo_root) { return list_of(engine::list_steps(repo_root), listed_value); }

constexpr Signature list_directions_signature{"_list_directions", Path{"repo_root"}};
PyObject* list_directions(const std::string& repo_root) {
  return list_of(engine::list_directions(repo_root), listed_value);
}

PyObject* piece_value(const engine::PromptPiece& piece) {
  Ref kind(to_python(piece.kind));
  Ref name(to_python(piece.name));
  Ref tokens(to_python(engine::count_tokens(piece.text)));
  Ref detail(to_python(piece.detail));
  if (!kind || !name || !tokens || !detail) return nullptr;
  return PyTuple_Pack(4, kind.get(), name.get(), tokens.get(), detail.get());
}

// _prompt_sections(components) -> [(kind, name, tokens, detail), ...] of a
// PyPromptComponents in rendering order; the tokens add up to its token_count(). A
// function rather than a method, so that the class keeps exactly its own attributes.
constexpr Signature prompt_sections_signature{"_prompt_sections", Object{"components"}};
PyObject* prompt_sections(PyObject* object) {
  const engine::PromptComponents* components = record_of<engine::PromptComponents>(object);
  if (components == nullptr) return nullptr;
  return list_of(engine::content_pieces(*components), piece_value);
}

// _repository_facts(directory) -> {"toplevel", "branch", "head_subject", "origin_url",
// "origin_head", "default_branch"}; RuntimeError outside a work tree.
constexpr Signature repository_facts_signature{"_repository_facts", Path{"directory"}};
PyObject* repository_facts(const std::string& directory) {
  auto facts = ops::repository_facts(directory);
  if (!facts) return raise_error(facts.error());
  return dict_of({{"toplevel", to_python(facts->toplevel)},
                  {"branch", to_python(facts->branch)},
                  {"head_subject", to_python(facts->head_subject)},
                  {"origin_url", to_python(facts->origin_url)},
                  {"origin_head", to_python(facts->origin_head)},
                  {"default_branch", to_python(facts->default_branch)}});
}

std::string_view land_how(ops::LandReport::How how) {
  switch (how) {
    case ops::LandReport::How::merged_locally: return "merged locally";
    case ops::LandReport::How::merged_now: return "merged";
    case ops::LandReport::How::auto_merge_enabled: return "auto-merge enabled";
  }
  return "";
}

// _land(repo, strict=False, local=False, create_pr=False, worktree=None, lint=True) ->
// {"how": "merged locally" | "merged" | "auto-merge enabled", "branch", "default_branch",
// "url": str | None, "origin_branch_kept": bool}: py_land, saying what it did.
constexpr Signature land_signature{"_land",
                                   Path{"repo"},
                                   Flag{"strict", false},
                                   Flag{"local", false},
                                   Flag{"create_pr", false},
                                   OptionalPath{"worktree"},
                                   Flag{"lint", true}};
PyObject* land(const std::string& repo, bool strict, bool local, bool create_pr, std::optional<std::string> worktree,
               bool lint) {
  const ops::LandOptions options{
      .worktree = std::move(worktree), .strict = strict, .local = local, .create_pr = create_pr, .lint = lint};
  auto landed = ops::land(repo, options);
  if (!landed) return raise_error(landed.error());
  return dict_of({{"how", to_python(land_how(landed->how))},
                  {"branch", to_python(landed->branch)},
                  {"default_branch", to_python(landed->default_branch)},
                  {"url", to_python(landed->pull_request_url)},
                  {"origin_branch_kept", to_python(landed->origin_branch_kept)}});
}

// _agent_switches(backend) -> [str]: every switch vr can pass to that agent program, for
// checking them against its --help.
constexpr Signature agent_switches_signature{"_agent_switches", Text{"backend"}};
PyObject* agent_switches(const std::string& backend) {
  return list_of(engine::agent_switches(backend), [](const std::string& text) { return to_python(text); });
}

// _agent_failure_text(program, result, said=None) -> str: "claude exited with status 3: <its
// last lines, or what it said>" for a PyLaunchResult, with a hint when the model is unknown
// or the login failed.
constexpr Signature agent_failure_text_signature{"_agent_failure_text", Text{"program"}, Object{"result"},
                                                 OptionalText{"said"}};
PyObject* agent_failure_text(const std::string& program, PyObject* object, const std::optional<std::string>& said) {
  const engine::AgentRunResult* result = record_of<engine::AgentRunResult>(object);
  if (result == nullptr) return nullptr;
  return to_python(engine::agent_failure_text(program, *result, said.value_or("")));
}

std::optional<bool> auto_mode_of(const std::optional<std::string>& mode) {
  if (!mode) return std::nullopt;
  return *mode != "interactive";
}

// _step_plan(step, repo_root, directions=None, mode=None, clipboard=False, model=None,
// working_changes=None, vrdocs=None, diff_files=None, diff=None, area=None, wave=None)
// -> _StepPlan (auto, model, program, arguments, permissions, prompt, context_window,
// refusal, and its components through _plan_components): what `vr STEP` sends, decided by
// the step runner. mode "interactive" or "auto"; None lets the configuration and the step's
// front matter decide, here and for the context switches (which `vr prompt` overrides).
constexpr Signature step_plan_signature{"_step_plan",           Text{"step"},
                                        Path{"repo_root"},      Texts{"directions"},
                                        OptionalText{"mode"},   Flag{"clipboard", false},
                                        OptionalText{"model"},  OptionalFlag{"working_changes"},
                                        OptionalFlag{"vrdocs"}, OptionalFlag{"diff_files"},
                                        OptionalFlag{"diff"},   OptionalText{"area"},
                                        OptionalText{"wave"}};
PyObject* step_plan(std::string step, const std::string& repo_root, std::vector<std::string> directions,
                    const std::optional<std::string>& mode, bool clipboard, std::optional<std::string> model,
                    std::optional<bool> working_changes, std::optional<bool> vrdocs, std::optional<bool> diff_files,
                    std::optional<bool> diff, std::optional<std::string> area, std::optional<std::string> wave) {
  const engine::StepRun run{
      .step = std::move(step),
      .repo_root = repo_root,
      .directions = std::move(directions),
      .auto_mode = auto_mode_of(mode),
      .clipboard = clipboard,
      .model = std::move(model),
      .working_changes = working_changes,
      .context = {
          .vrdocs = vrdocs, .diff_files = diff_files, .diff = diff, .area = std::move(area), .wave = std::move(wave)}};
  return finish(engine::plan_step(run));
}

// _plan_components(plan) -> PyPromptComponents: the prompt a _StepPlan sends, in parts.
constexpr Signature plan_components_signature{"_plan_components", Object{"plan"}};
PyObject* plan_components(PyObject* object) {
  const engine::StepPlan* plan = record_of<engine::StepPlan>(object);
  if (plan == nullptr) return nullptr;
  return wrap(plan->components);
}

// _left_out(components) -> [str]: what a prompt left out and why (the configuration's budgets,
// a branch diff without a base to compare with).
constexpr Signature left_out_signature{"_left_out", Object{"components"}};
PyObject* left_out(PyObject* object) {
  const engine::PromptComponents* components = record_of<engine::PromptComponents>(object);
  if (components == nullptr) return nullptr;
  return list_of(components->left_out, [](const std::string& text) { return to_python(text); });
}

// _run_plan(plan, live=False) -> PyLaunchResult: runs a _StepPlan. live (headless plans): the
// agent's JSON event stream comes as "agent output" events to the observer while it runs.
constexpr Signature run_plan_signature{"_run_plan", Object{"plan"}, Flag{"live", false}};
PyObject* run_plan(PyObject* object, bool live) {
  const engine::StepPlan* plan = record_of<engine::StepPlan>(object);
  if (plan == nullptr) return nullptr;
  return finish(engine::run_plan(*plan, live ? engine::StepOutput::live_events : engine::StepOutput::batch));
}

// _draft_commit_message(repo, add=True, lint=True, hint=None) -> str | None: lints and
// stages as py_commit_workflow does and returns the message its agent writes (with the
// user's hint on an earlier draft), without committing; None when nothing is staged.
constexpr Signature draft_commit_message_signature{"_draft_commit_message", Path{"repo"}, Flag{"add", true},
                                                   Flag{"lint", true}, OptionalText{"hint"}};
PyObject* draft_commit_message(const std::string& repo, bool add, bool lint, const std::optional<std::string>& hint) {
  auto opened = ops::open_repository(repo);
  if (!opened) return raise_error(opened.error());
  return finish(ops::draft_commit_message(*opened, ops::CommitOptions{.add = add, .lint = lint}, hint));
}

// _set_observer(observer): a callable that receives the core's events and ticks, or None.
constexpr Signature set_observer_signature{"_set_observer", Object{"observer"}};

std::array front_end_table{
    VR_FUNCTION(config_report_signature, config_report),
    VR_FUNCTION(list_steps_signature, list_steps),
    VR_FUNCTION(list_directions_signature, list_directions),
    VR_FUNCTION(prompt_sections_signature, prompt_sections),
    VR_FUNCTION(repository_facts_signature, repository_facts),
    VR_FUNCTION(set_observer_signature, set_observer),
    VR_FUNCTION(land_signature, land),
    VR_FUNCTION(agent_switches_signature, agent_switches),
    VR_FUNCTION(agent_failure_text_signature, agent_failure_text),
    VR_FUNCTION(step_plan_signature, step_plan),
    VR_FUNCTION(run_plan_signature, run_plan),
    VR_FUNCTION(plan_components_signature, plan_components),
    VR_FUNCTION(left_out_signature, left_out),
    VR_FUNCTION(draft_commit_message_signature, draft_commit_message),
};

}  // namespace

std::span<PyMethodDef> front_end_functions() { return front_end_table; }

}  // namespace vantorel::py
