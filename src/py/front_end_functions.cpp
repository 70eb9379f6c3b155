// Private functions for the `vr` front end: what it shows beyond the module's specified
// surface. Attached to the top-level module without entering its __all__.
#include <algorithm>
#include <array>
#include <charconv>

#include "base/home.h"
#include "engine/agent/command.h"
#include "engine/agent/failure.h"
#include "engine/config/allowed_commands.h"
#include "engine/config/config_report.h"
#include "engine/config/in_force.h"
#include "engine/config/model_spec.h"
#include "engine/config/trust.h"
#include "engine/prompt/clipboard.h"
#include "engine/prompt/format.h"
#include "engine/prompt/standard_input.h"
#include "engine/prompt/step_listing.h"
#include "engine/prompt/tokenizer.h"
#include "ops/gh/pull_requests.h"
#include "ops/gh/review_replies.h"
#include "ops/gh/review_threads.h"
#include "ops/git/prepared_index.h"
#include "ops/git/repository.h"
#include "ops/git/repository_facts.h"
#include "ops/git/runner.h"
#include "ops/workflows/abandon.h"
#include "ops/workflows/commit.h"
#include "ops/workflows/land.h"
#include "ops/workflows/rebase_recovery.h"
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
      {"agent_idle_timeout", to_python(c.agent_idle_timeout)},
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
      {"branch_names", dict_of({{"schema", to_python(engine::branch_names_in_force(c).schema)}})},
      {"lint_check", to_python(c.lint_check)},
      {"autoprune", dict_of({{"enabled", to_python(c.autoprune.enabled)},
                             {"poll_interval_seconds", to_python(c.autoprune.poll_interval_seconds)}})},
      {"budgets", dict_of({{"area", to_python(c.budgets.area)},
                           {"docs", to_python(c.budgets.docs)},
                           {"diff", to_python(c.budgets.diff)},
                           {"review", to_python(c.budgets.review)}})},
      {"review", dict_of({{"authors", to_python(c.review.authors)}})},
      {"allow", to_python(c.allow)},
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

std::string_view gated_effect(std::string_view key) {
  const auto found = std::ranges::find_if(engine::gated_keys, [&](const engine::GatedKey& g) { return g.name == key; });
  return found == engine::gated_keys.end() ? std::string_view() : found->effect;
}

PyObject* gated_value(const engine::GatedSetting& setting) {
  return dict_of({{"key", to_python(setting.key)},
                  {"value", to_python(setting.value)},
                  {"effect", to_python(gated_effect(setting.key))}});
}

std::optional<std::string> record_path() {
  const std::optional<std::filesystem::path> home = home_directory();
  if (!home) return std::nullopt;
  return engine::trust_record_path(*home).string();
}

PyObject* trust_value(const engine::RepositoryTrust& trust) {
  return dict_of({{"state", to_python(std::string_view(engine::trust_state_name(trust.state)))},
                  {"repository", text_or_none(trust.repository)},
                  {"sha256", text_or_none(trust.sha256)},
                  {"keys", list_of(trust.gated, gated_value)},
                  {"record", to_python(record_path())},
                  {"record_error", text_or_none(trust.record_error)}});
}

// {"local": bool | None, "refusal": str | None}: how the configuration's land merges, or why
// its value is none the land takes.
PyObject* land_value(const Config& config) {
  const auto local = engine::lands_locally(config);
  if (!local) return dict_of({{"local", Py_NewRef(Py_None)}, {"refusal", to_python(local.error().display())}});
  return dict_of({{"local", to_python(*local)}, {"refusal", Py_NewRef(Py_None)}});
}

// _config_report(repo_root=None) -> {"files": [...], "error": str | None, "values": {...},
// "origins": {key: "default" | "home" | "repository" | "home+repository"}, "trust": {"state":
// "not_needed" | "trusted" | "untrusted" | "changed", "repository": str | None, "sha256": str
// | None, "keys": [{"key", "value", "effect"}], "record": str | None, "record_error": str |
// None}, "land": {"local": bool | None, "refusal": str | None}}: "values" are those in force
// (branch_names with its default schema when unset); "keys" are the gated keys the
// repository file sets, which count only when trusted; "land" is what the configuration's
// land decides, or why it decides nothing.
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
                  {"origins", origins_value(report.origins)},
                  {"trust", trust_value(report.trust)},
                  {"land", land_value(report.config)}});
}

PyObject* trust_entry_value(const engine::TrustEntry& entry) {
  return dict_of({{"path", to_python(entry.repository)},
                  {"sha256", to_python(entry.sha256)},
                  {"trusted_at", to_python(entry.trusted_at)}});
}

// _trust(root, sha256) -> {"path", "sha256", "trusted_at"}: trusts the repository file of
// root with exactly the content whose hash the user was shown; RuntimeError when it changed
// since, or the record cannot be read or written.
constexpr Signature trust_signature{"_trust", Path{"root"}, Text{"sha256"}};
PyObject* trust(const std::string& root, const std::string& sha256) {
  auto entry = engine::trust_repository_file(home_directory(), root, sha256);
  if (!entry) return raise_error(entry.error());
  return trust_entry_value(*entry);
}

// _revoke_trust(root) -> bool: whether the repository of root was trusted (and no longer is).
constexpr Signature revoke_trust_signature{"_revoke_trust", Path{"root"}};
PyObject* revoke_trust(const std::string& root) {
  auto revoked = engine::revoke_trust(home_directory(), root);
  if (!revoked) return raise_error(revoked.error());
  return to_python(*revoked);
}

// _trusted_repositories() -> [{"path", "sha256", "trusted_at"}] in the order trusted;
// RuntimeError when the record cannot be read.
constexpr Signature trusted_repositories_signature{"_trusted_repositories"};
PyObject* trusted_repositories() {
  const std::optional<std::filesystem::path> home = home_directory();
  if (!home) return PyList_New(0);
  auto entries = engine::read_trust_record(*home);
  if (!entries) return raise_error(entries.error());
  return list_of(*entries, trust_entry_value);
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
// {"how": "merged locally" | "merged" | "auto-merge enabled", "strategy": "local" | "gh",
// "branch", "default_branch", "into" (the branch it merged into), "url": str | None,
// "origin_branch_kept": bool}: py_land, saying what it did.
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
                  {"strategy", to_python(engine::land_name(local))},
                  {"branch", to_python(landed->branch)},
                  {"default_branch", to_python(landed->default_branch)},
                  {"into", to_python(landed->into)},
                  {"url", to_python(landed->pull_request_url)},
                  {"origin_branch_kept", to_python(landed->origin_branch_kept)}});
}

// _agent_switches(backend) -> [str]: every switch vr can pass to that agent program, for
// checking them against its --help.
constexpr Signature agent_switches_signature{"_agent_switches", Text{"backend"}};
PyObject* agent_switches(const std::string& backend) {
  return list_of(engine::agent_switches(backend), [](const std::string& text) { return to_python(text); });
}

// _rebase(repo, onto=None, push=True) -> {"onto": str, "conflicts": [str], "resolution":
// str | None}: py_rebase_with_recovery onto `onto`, or, when None, onto origin's default
// branch, saying which, the files it stopped on (an agent resolved them) and the stat of
// that resolution.
constexpr Signature rebase_signature{"_rebase", Path{"repo"}, OptionalText{"onto"}, Flag{"push", true}};
PyObject* rebase(const std::string& repo, const std::optional<std::string>& onto, bool push) {
  auto rebased = ops::rebase_branch(repo, onto, push);
  if (!rebased) return raise_error(rebased.error());
  const ops::RebaseReport& report = rebased->report;
  const std::optional<std::string> resolution =
      report.resolved_by_agent() ? std::optional<std::string>(report.resolution_stat) : std::nullopt;
  return dict_of({{"onto", to_python(rebased->onto)},
                  {"conflicts", to_python(report.conflicts)},
                  {"resolution", to_python(resolution)}});
}

// _abandon_plan(repo, branch=None, force=False) -> {"branch", "default_branch", "remote",
// "pushed": bool, "worktree": str | None, "main_checkout": bool, "pull_requests": [int] |
// None}: what py_abandon_branch would do, refused as it refuses, changing nothing.
constexpr Signature abandon_plan_signature{"_abandon_plan", Path{"repo"}, OptionalText{"branch"}, Flag{"force", false}};
PyObject* abandon_plan(const std::string& repo, const std::optional<std::string>& branch, bool force) {
  auto plan = ops::plan_abandon(repo, ops::AbandonOptions{.branch = branch, .force = force});
  if (!plan) return raise_error(plan.error());
  PyObject* pull_requests = plan->pull_requests
                                ? list_of(*plan->pull_requests, [](std::uint64_t number) { return to_python(number); })
                                : Py_NewRef(Py_None);
  return dict_of({{"branch", to_python(plan->branch)},
                  {"default_branch", to_python(plan->default_branch)},
                  {"remote", to_python(plan->remote)},
                  {"pushed", to_python(plan->pushed)},
                  {"worktree", to_python(plan->worktree)},
                  {"main_checkout", to_python(plan->in_main_checkout)},
                  {"pull_requests", pull_requests}});
}

// _clipboard_programs() -> [str]: the programs the clipboard is read with, in the order
// they are tried.
constexpr Signature clipboard_programs_signature{"_clipboard_programs"};
PyObject* clipboard_programs() {
  return list_of(engine::clipboard_programs, [](std::string_view name) { return to_python(name); });
}

// _standard_input_limit() -> int: the most bytes of a pipe a prompt takes; a front end reads
// one more, so that the prompt can say the rest was left out.
constexpr Signature standard_input_limit_signature{"_standard_input_limit"};
PyObject* standard_input_limit() { return to_python(engine::standard_input_limit); }

// _agents() -> [str]: the agents a model text can name, each also its program, in the
// core's order.
constexpr Signature agents_signature{"_agents"};
PyObject* agents() {
  return list_of(engine::agent_names, [](std::string_view name) { return to_python(name); });
}

// _agent_of(model, given=False) -> str: the agent `model` runs. RuntimeError with the text a
// user reads when it names none the core knows (which the launch would run as claude), and,
// for a text given for one run (given=True), when it is blank or names no model after its
// colon; otherwise `model` is the configuration's agent_model.
constexpr Signature agent_of_signature{"_agent_of", Text{"model"}, Flag{"given", false}};
PyObject* agent_of(const std::string& model, bool given) {
  const auto agent = engine::agent_of(model, given ? engine::ModelSource::given : engine::ModelSource::configured);
  if (!agent) return raise_error(agent.error());
  return to_python(*agent);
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

// A pull request number given as text ("12"); absent when none was given. Fails (ValueError
// set) for anything but a positive number.
std::expected<std::optional<std::uint64_t>, PyObject*> pr_number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
  if (error != std::errc() || end != text->data() + text->size() || number == 0) {
    PyErr_Format(PyExc_ValueError, "not a pull request number: %s", text->c_str());
    return std::unexpected(nullptr);
  }
  return number;
}

// The reader of a step plan's review section (ops::review_for_prompt), its failure in the
// engine's error.
engine::ReviewReader review_reader(std::string root, std::optional<std::uint64_t> pr) {
  return [root = std::move(root), pr](
             bool asked,
             const std::vector<std::string>& authors) -> std::expected<engine::ReviewText, engine::EngineError> {
    auto review = ops::review_for_prompt(root, pr, asked, authors);
    if (!review)
      return std::unexpected(engine::EngineError::message(review.error().display()).because(review.error().reason()));
    return std::move(*review);
  };
}

// _step_plan(step, repo_root, directions=None, mode=None, clipboard=False, model=None,
// working_changes=None, vrdocs=None, diff_files=None, diff=None, area=None, wave=None,
// live=False, stdin=None) -> _StepPlan (auto, model, program, arguments, prompt_on_stdin,
// permissions, prompt, context_window, refusal, dominant_document, and its components
// through _plan_components): what `vr STEP` sends, decided by the step runner, its program
// and arguments exactly what starts. mode "interactive" or "auto"; None lets the
// configuration and the step's front matter decide, here and for the context switches
// (which `vr prompt` overrides). live (headless plans): the agent's JSON event stream comes
// as agent.output events to the observer while it runs. stdin: what the front end read
// from a pipe (at most _standard_input_limit() bytes and one more), a section of the
// prompt of its own. review: the pull request's review section (None: the step's front
// matter decides); pr: the number of the pull request to read it from (the branch's open
// one when None), as text.
constexpr Signature step_plan_signature{"_step_plan",           Text{"step"},
                                        Path{"repo_root"},      Texts{"directions"},
                                        OptionalText{"mode"},   Flag{"clipboard", false},
                                        OptionalText{"model"},  OptionalFlag{"working_changes"},
                                        OptionalFlag{"vrdocs"}, OptionalFlag{"diff_files"},
                                        OptionalFlag{"diff"},   OptionalText{"area"},
                                        OptionalText{"wave"},   Flag{"live", false},
                                        OptionalText{"stdin"},  OptionalFlag{"review"},
                                        OptionalText{"pr"}};
PyObject* step_plan(std::string step, const std::string& repo_root, std::vector<std::string> directions,
                    const std::optional<std::string>& mode, bool clipboard, std::optional<std::string> model,
                    std::optional<bool> working_changes, std::optional<bool> vrdocs, std::optional<bool> diff_files,
                    std::optional<bool> diff, std::optional<std::string> area, std::optional<std::string> wave,
                    bool live, std::optional<std::string> standard_input, std::optional<bool> review,
                    const std::optional<std::string>& pr) {
  const auto number = pr_number(pr);
  if (!number) return number.error();
  const engine::StepRun run{.step = std::move(step),
                            .repo_root = repo_root,
                            .directions = std::move(directions),
                            .auto_mode = auto_mode_of(mode),
                            .clipboard = clipboard,
                            .standard_input = std::move(standard_input),
                            .model = std::move(model),
                            .working_changes = working_changes,
                            .review = number->has_value() ? std::optional<bool>(review.value_or(true)) : review,
                            .read_review = review_reader(repo_root, *number),
                            .context = {.vrdocs = vrdocs,
                                        .diff_files = diff_files,
                                        .diff = diff,
                                        .area = std::move(area),
                                        .wave = std::move(wave)},
                            .output = live ? engine::StepOutput::live_events : engine::StepOutput::batch};
  return finish(engine::plan_step(run));
}

// _allow_entry(command) -> str | None: the entry of the configuration's `allow` that would
// let a headless agent run `command` as it ran it ("pytest -q" gives "pytest"); None when
// no entry can (a pipe, "&&", quotes).
constexpr Signature allow_entry_signature{"_allow_entry", Text{"command"}};
PyObject* allow_entry(const std::string& command) { return to_python(engine::allow_entry_for(command)); }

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

// _run_plan(plan) -> PyLaunchResult: runs exactly a _StepPlan's command.
constexpr Signature run_plan_signature{"_run_plan", Object{"plan"}};
PyObject* run_plan(PyObject* object) {
  const engine::StepPlan* plan = record_of<engine::StepPlan>(object);
  if (plan == nullptr) return nullptr;
  return finish(engine::run_plan(*plan));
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

// _commit_draft(repo, message, push=False, create_draft_pr=True) -> bool: commits what the
// last _draft_commit_message prepared, with the message as the user left it.
constexpr Signature commit_draft_signature{"_commit_draft", Path{"repo"}, Text{"message"}, Flag{"push", false},
                                           Flag{"create_draft_pr", true}};
PyObject* commit_draft(const std::string& repo, const std::string& message, bool push, bool create_draft_pr) {
  auto opened = ops::open_repository(repo);
  if (!opened) return raise_error(opened.error());
  return finish(
      ops::commit_draft(*opened, message, ops::CommitOptions{.push = push, .create_draft_pr = create_draft_pr}));
}

// _discard_draft(repo): drops what the last _draft_commit_message prepared (the user
// emptied the message); the index stays as it was.
constexpr Signature discard_draft_signature{"_discard_draft", Path{"repo"}};
PyObject* discard_draft(const std::string& repo) {
  auto opened = ops::open_repository(repo);
  if (!opened) return raise_error(opened.error());
  ops::PreparedIndex::discard_draft(*opened);
  Py_RETURN_NONE;
}

// _post_review_replies(repo, pr=None) -> {"number", "replies": [{"thread", "status", "posted",
// "resolved", "error"}], "file_removed"}: posts what scratch/review-replies.json records to
// pull request `pr` (the branch's open one when None); number 0 when there was no file.
constexpr Signature post_review_replies_signature{"_post_review_replies", Path{"repo"}, OptionalText{"pr"}};
PyObject* post_review_replies(const std::string& repo, const std::optional<std::string>& pr) {
  const auto number = pr_number(pr);
  if (!number) return number.error();
  auto opened = ops::open_repository(repo);
  if (!opened) return raise_error(opened.error());
  auto posted = ops::post_review_replies(*opened, *number);
  if (!posted) return raise_error(posted.error());
  return dict_of({{"number", to_python(posted->number)},
                  {"replies", list_of(posted->replies,
                                      [](const ops::ReplyOutcome& reply) {
                                        return dict_of({{"thread", to_python(reply.thread)},
                                                        {"status", to_python(reply.status)},
                                                        {"posted", to_python(reply.posted)},
                                                        {"resolved", to_python(reply.resolved)},
                                                        {"error", text_or_none(reply.error)}});
                                      })},
                  {"file_removed", to_python(posted->file_removed)}});
}

// _review_threads(repo, pr=None) -> {"number", "threads": [{"id", "path", "line", "author",
// "state", "outdated", "first_line", "comments"}]}: every review thread of pull request `pr`
// (the branch's open one when None); state "open" or "resolved".
constexpr Signature review_threads_signature{"_review_threads", Path{"repo"}, OptionalText{"pr"}};
PyObject* review_threads(const std::string& repo, const std::optional<std::string>& pr) {
  const auto given = pr_number(pr);
  if (!given) return given.error();
  auto opened = ops::open_repository(repo);
  if (!opened) return raise_error(opened.error());
  auto number = ops::review_pr_number(*opened, *given);
  if (!number) return raise_error(number.error());
  auto review = ops::read_pull_request_review(opened->worktree, *number);
  if (!review) return raise_error(review.error());
  const auto thread_value = [](const ops::ReviewThread& thread) {
    const ops::ReviewComment* first = thread.comments.empty() ? nullptr : &thread.comments.front();
    const std::string body = first ? first->body : std::string();
    return dict_of({{"id", to_python(thread.id)},
                    {"path", to_python(thread.path)},
                    {"line", to_python(thread.line)},
                    {"author", first ? to_python(first->author) : Py_NewRef(Py_None)},
                    {"state", to_python(std::string_view(thread.resolved ? "resolved" : "open"))},
                    {"outdated", to_python(thread.outdated)},
                    {"first_line", to_python(std::string_view(body).substr(0, body.find('\n')))},
                    {"comments", to_python(static_cast<std::uint64_t>(thread.comments.size()))}});
  };
  return dict_of({{"number", to_python(*number)}, {"threads", list_of(review->threads, thread_value)}});
}

// _set_observer(observer): a callable that receives the core's events and ticks, or None.
constexpr Signature set_observer_signature{"_set_observer", Object{"observer"}};

std::array front_end_table{
    VR_FUNCTION(config_report_signature, config_report),
    VR_FUNCTION(trust_signature, trust),
    VR_FUNCTION(revoke_trust_signature, revoke_trust),
    VR_FUNCTION(trusted_repositories_signature, trusted_repositories),
    VR_FUNCTION(list_steps_signature, list_steps),
    VR_FUNCTION(list_directions_signature, list_directions),
    VR_FUNCTION(prompt_sections_signature, prompt_sections),
    VR_FUNCTION(repository_facts_signature, repository_facts),
    VR_FUNCTION(set_observer_signature, set_observer),
    VR_FUNCTION(land_signature, land),
    VR_FUNCTION(rebase_signature, rebase),
    VR_FUNCTION(abandon_plan_signature, abandon_plan),
    VR_FUNCTION(clipboard_programs_signature, clipboard_programs),
    VR_FUNCTION(standard_input_limit_signature, standard_input_limit),
    VR_FUNCTION(agents_signature, agents),
    VR_FUNCTION(agent_of_signature, agent_of),
    VR_FUNCTION(agent_switches_signature, agent_switches),
    VR_FUNCTION(agent_failure_text_signature, agent_failure_text),
    VR_FUNCTION(step_plan_signature, step_plan),
    VR_FUNCTION(allow_entry_signature, allow_entry),
    VR_FUNCTION(run_plan_signature, run_plan),
    VR_FUNCTION(plan_components_signature, plan_components),
    VR_FUNCTION(left_out_signature, left_out),
    VR_FUNCTION(draft_commit_message_signature, draft_commit_message),
    VR_FUNCTION(commit_draft_signature, commit_draft),
    VR_FUNCTION(discard_draft_signature, discard_draft),
    VR_FUNCTION(post_review_replies_signature, post_review_replies),
    VR_FUNCTION(review_threads_signature, review_threads),
};

}  // namespace

std::span<PyMethodDef> front_end_functions() { return front_end_table; }

}  // namespace vantorel::py
