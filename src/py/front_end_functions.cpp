// Private functions for the `vr` front end: what it shows beyond the module's specified
// surface. Attached to the top-level module without entering its __all__.
#include <array>

#include "engine/config/config_report.h"
#include "engine/prompt/sections.h"
#include "engine/prompt/step_listing.h"
#include "ops/git/repository_facts.h"
#include "py/arguments.h"
#include "py/boundary.h"
#include "py/functions.h"
#include "py/observer.h"
#include "py/records.h"
#include "py/result_classes.h"
#include "py/values.h"

namespace vantorel::py {
namespace {

using engine::Config;

PyObject* text_or_none(const std::string& text) { return text.empty() ? Py_NewRef(Py_None) : to_python(text); }

PyObject* summary_value(const engine::SummaryConfig& summary) {
  return dict_of({{"path", to_python(summary.path)}, {"tokens", to_python(summary.tokens)},
                  {"model", to_python(summary.model)}});
}

PyObject* skill_source_value(const engine::SkillSourceConfig& source) {
  return dict_of({{"name", to_python(source.name)}, {"prefix", to_python(source.prefix)},
                  {"path", to_python(source.path)}});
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

PyObject* file_value(const char* scope, const engine::ConfigFileReport& file) {
  return dict_of({{"scope", to_python(std::string_view(scope))},
                  {"path", to_python(file.path.string())},
                  {"state", to_python(std::string_view(engine::config_file_state_name(file.state)))},
                  {"error", text_or_none(file.error)}});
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
PyObject* config_report(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Parameters signature = parameters("_config_report", 0, {"repo_root"});
  Arguments arguments(signature, args, nargs, kwnames);
  const std::optional<std::string> repo_root = arguments.optional_path(0);
  if (!arguments.ok()) return nullptr;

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

template <std::vector<engine::ListedName> (*List)(const std::filesystem::path&)>
PyObject* listing(const char* name, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Parameters signature = parameters(name, 1, {"repo_root"});
  Arguments arguments(signature, args, nargs, kwnames);
  const std::string repo_root = arguments.path(0);
  if (!arguments.ok()) return nullptr;
  return list_of(List(repo_root), listed_value);
}

// _list_steps(repo_root) / _list_directions(repo_root) -> [{"name", "scope", "folder",
// "path", "interactive", "summary"}, ...] in lookup order: a name's first entry is used.
PyObject* list_steps(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return listing<engine::list_steps>("_list_steps", args, nargs, kwnames);
}

PyObject* list_directions(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return listing<engine::list_directions>("_list_directions", args, nargs, kwnames);
}

PyObject* section_value(const engine::PromptSection& section) {
  Ref kind(to_python(section.kind));
  Ref name(to_python(section.name));
  Ref tokens(to_python(section.tokens));
  Ref detail(to_python(section.detail));
  if (!kind || !name || !tokens || !detail) return nullptr;
  return PyTuple_Pack(4, kind.get(), name.get(), tokens.get(), detail.get());
}

// _prompt_sections(components) -> [(kind, name, tokens, detail), ...] of a
// PyPromptComponents in rendering order; the tokens add up to its token_count(). A
// function rather than a method, so that the class keeps exactly its own attributes.
PyObject* prompt_sections(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Parameters signature = parameters("_prompt_sections", 1, {"components"});
  Arguments arguments(signature, args, nargs, kwnames);
  if (!arguments.ok()) return nullptr;
  const engine::PromptComponents* components = record_of<engine::PromptComponents>(args[0]);
  if (components == nullptr) return nullptr;
  return list_of(engine::prompt_sections(*components), section_value);
}

// _repository_facts(directory) -> {"toplevel", "branch", "head_subject", "origin_url",
// "origin_head", "default_branch"}; RuntimeError outside a work tree.
PyObject* repository_facts(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Parameters signature = parameters("_repository_facts", 1, {"directory"});
  Arguments arguments(signature, args, nargs, kwnames);
  const std::string directory = arguments.path(0);
  if (!arguments.ok()) return nullptr;
  auto facts = ops::repository_facts(directory);
  if (!facts) return raise_error(facts.error().display());
  return dict_of({{"toplevel", to_python(facts->toplevel)},
                  {"branch", to_python(facts->branch)},
                  {"head_subject", to_python(facts->head_subject)},
                  {"origin_url", to_python(facts->origin_url)},
                  {"origin_head", to_python(facts->origin_head)},
                  {"default_branch", to_python(facts->default_branch)}});
}

std::array front_end_table{
    VR_FUNCTION("_config_report", config_report, "_config_report(repo_root=None)"),
    VR_FUNCTION("_list_steps", list_steps, "_list_steps(repo_root)"),
    VR_FUNCTION("_list_directions", list_directions, "_list_directions(repo_root)"),
    VR_FUNCTION("_prompt_sections", prompt_sections, "_prompt_sections(components)"),
    VR_FUNCTION("_repository_facts", repository_facts, "_repository_facts(directory)"),
    VR_FUNCTION("_set_observer", set_observer, "_set_observer(observer)"),
};

}  // namespace

std::span<PyMethodDef> front_end_functions() { return front_end_table; }

}  // namespace vantorel::py
