// Adapters of the `engine` module: each calls one core operation with the converted
// arguments and converts its result or error.
#include <array>

#include "engine/agent/configured.h"
#include "engine/agent/launch.h"
#include "engine/agent/step_runner.h"
#include "engine/config/model_spec.h"
#include "engine/prompt/gather.h"
#include "engine/prompt/tokenizer.h"
#include "py/functions.h"
#include "py/ref.h"
#include "py/result_classes.h"
#include "py/signature.h"
#include "py/values.h"

namespace vantorel::py {
namespace {

// TextView hands the adapter a string_view into the argument's own UTF-8 buffer, so a large text
// is counted without being copied.
constexpr Signature count_tokens_signature{"py_count_tokens", TextView{"text"}};
PyObject* count_tokens(std::string_view text) { return to_python(engine::count_tokens(text)); }

constexpr Signature parse_model_signature{"py_parse_model", Text{"model"}};
// Returns a (backend, variant) tuple. PyTuple_Pack takes its own references and the Refs drop
// theirs on return, so neither converted object leaks; if either conversion fails, nullptr is
// returned before packing.
PyObject* parse_model(const std::string& model) {
  const engine::ModelSpec spec = engine::parse_model(model);
  Ref backend(to_python(spec.backend));
  Ref variant(to_python(spec.variant));
  if (!backend || !variant) return nullptr;
  return PyTuple_Pack(2, backend.get(), variant.get());
}

// The entries follow gather_context's parameters in order, and each Flag carries the value used
// when its keyword is omitted: diff stays false unless it is passed.
constexpr Signature gather_context_signature{
    "py_gather_context",      Path{"repo_root"},    OptionalText{"step"},     Texts{"directions"},
    OptionalText{"run_mode"}, Flag{"vrdocs", true}, Flag{"diff_files", true}, Flag{"diff", false},
    Flag{"clipboard", false}, OptionalText{"area"}, OptionalText{"wave"}};
PyObject* gather_context(std::string repo_root, std::optional<std::string> step, std::vector<std::string> directions,
                         std::optional<std::string> run_mode, bool vrdocs, bool diff_files, bool diff, bool clipboard,
                         std::optional<std::string> area, std::optional<std::string> wave) {
  // The configuration's exclude patterns and budgets apply to every prompt.
  engine::ContextRequest request = engine::configured_request(engine::config_or_default(repo_root), repo_root);
  // The call's arguments are applied after the configured request is built, so they replace
  // whatever the configuration set for these fields, while the exclude patterns and budgets stay
  // as configured.
  request.directions = std::move(directions);
  request.step = std::move(step);
  request.run_mode = std::move(run_mode);
  request.area = std::move(area);
  request.wave = std::move(wave);
  request.vrdocs = vrdocs;
  request.diff_files = diff_files;
  request.diff = diff;
  request.clipboard = clipboard;
  auto components = engine::gather_context(request);
  // Only the display text is raised as RuntimeError, so the exception carries no _reason
  // attribute.
  if (!components) return raise_error(components.error().display());
  return wrap(std::move(*components));
}

// The Python keyword is "auto", which cannot name a C++ parameter, so it binds to auto_mode by its
// position in this list.
constexpr Signature launch_agent_signature{"py_launch_agent",
                                           Text{"model"},
                                           Text{"prompt"},
                                           Flag{"auto", true},
                                           Flag{"stream", false},
                                           Flag{"skip_permissions", false},
                                           OptionalText{"model_variant"},
                                           Flag{"chrome", false},
                                           OptionalPath{"cwd"}};
PyObject* launch_agent(const std::string& model, const std::string& prompt, bool auto_mode, bool stream,
                       bool skip_permissions, std::optional<std::string> model_variant, bool chrome,
                       std::optional<std::string> cwd) {
  // model_variant and cwd are set through designated initializers and the flags are assigned
  // afterwards; every other option keeps its default.
  engine::AgentLaunchOptions options{.model_variant = std::move(model_variant), .cwd = std::move(cwd)};
  options.auto_mode = auto_mode;
  options.stream = stream;
  options.skip_permissions = skip_permissions;
  options.chrome = chrome;
  auto result = engine::launch_agent(model, prompt, options);
  if (!result) return raise_error(result.error().display());
  return wrap(std::move(*result));
}

constexpr Signature run_step_signature{"run_step",           Text{"step"},       OptionalPath{"repo_root"},
                                       Texts{"directions"},  Flag{"auto", true}, Flag{"clipboard", false},
                                       OptionalText{"model"}};
PyObject* run_step(std::string step, std::optional<std::string> repo_root, std::vector<std::string> directions,
                   bool auto_mode, bool clipboard, std::optional<std::string> model) {
  // Each field is moved in from the by-value parameters, so the converted strings and lists are
  // not copied a second time.
  engine::StepRun run{.step = std::move(step),
                      .repo_root = std::move(repo_root),
                      .directions = std::move(directions),
                      .auto_mode = auto_mode,
                      .clipboard = clipboard,
                      .model = std::move(model)};
  auto result = engine::run_step(run);
  // As with the other adapters, a failure becomes a RuntimeError with the error's display text
  // only.
  if (!result) return raise_error(result.error().display());
  return wrap(std::move(*result));
}

// The table has static storage, so the span that engine_functions returns stays valid for the life
// of the program; each VR_FUNCTION pairs a signature with its adapter.
std::array engine_table{
    VR_FUNCTION(count_tokens_signature, count_tokens),
    VR_FUNCTION(parse_model_signature, parse_model),
    VR_FUNCTION(gather_context_signature, gather_context),
    VR_FUNCTION(launch_agent_signature, launch_agent),
    VR_FUNCTION(run_step_signature, run_step),
};

}  // namespace

std::span<PyMethodDef> engine_functions() { return engine_table; }

}  // namespace vantorel::py
