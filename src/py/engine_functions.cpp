// Adapters of the `engine` module: bind and convert the arguments, call one core
// operation, convert its result or error.
#include <array>

#include "engine/agent/launch.h"
#include "engine/agent/step_runner.h"
#include "engine/config/model_spec.h"
#include "engine/prompt/gather.h"
#include "engine/prompt/tokenizer.h"
#include "py/arguments.h"
#include "py/boundary.h"
#include "py/functions.h"
#include "py/ref.h"
#include "py/result_classes.h"
#include "py/values.h"

namespace vantorel::py {
namespace {

PyObject* count_tokens(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Parameters signature = parameters("py_count_tokens", 1, {"text"});
  Arguments arguments(signature, args, nargs, kwnames);
  const std::string_view text = arguments.str_view(0);  // prompts can be megabytes: no copy
  if (!arguments.ok()) return nullptr;
  return to_python(engine::count_tokens(text));
}

PyObject* parse_model(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Parameters signature = parameters("py_parse_model", 1, {"model"});
  Arguments arguments(signature, args, nargs, kwnames);
  const std::string model = arguments.str(0);
  if (!arguments.ok()) return nullptr;

  const engine::ModelSpec spec = engine::parse_model(model);
  Ref backend(to_python(spec.backend));
  Ref variant(to_python(spec.variant));
  if (!backend || !variant) return nullptr;
  return PyTuple_Pack(2, backend.get(), variant.get());
}

PyObject* gather_context(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Parameters signature =
      parameters("py_gather_context", 1,
                 {"repo_root", "step", "directions", "run_mode", "vrdocs", "diff_files", "diff", "clipboard", "area",
                  "wave"});
  Arguments arguments(signature, args, nargs, kwnames);
  engine::ContextRequest request{.repo_root = arguments.path(0)};
  request.step = arguments.optional_str(1);
  request.directions = arguments.str_list(2);
  request.run_mode = arguments.optional_str(3);
  request.vrdocs = arguments.boolean(4, true);
  request.diff_files = arguments.boolean(5, true);
  request.diff = arguments.boolean(6, false);
  request.clipboard = arguments.boolean(7, false);
  request.area = arguments.optional_str(8);
  request.wave = arguments.optional_str(9);
  if (!arguments.ok()) return nullptr;

  auto components = engine::gather_context(request);
  if (!components) return raise_error(components.error().display());
  return wrap(std::move(*components));
}

PyObject* launch_agent(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Parameters signature =
      parameters("py_launch_agent", 2,
                 {"model", "prompt", "auto", "stream", "skip_permissions", "model_variant", "chrome", "cwd"});
  Arguments arguments(signature, args, nargs, kwnames);
  const std::string model = arguments.str(0);
  const std::string prompt = arguments.str(1);
  engine::AgentLaunchOptions options;
  options.auto_mode = arguments.boolean(2, true);
  options.stream = arguments.boolean(3, false);
  options.skip_permissions = arguments.boolean(4, false);
  options.model_variant = arguments.optional_str(5);
  options.chrome = arguments.boolean(6, false);
  options.cwd = arguments.optional_path(7);
  if (!arguments.ok()) return nullptr;

  auto result = engine::launch_agent(model, prompt, options);
  if (!result) return raise_error(result.error().display());
  return wrap(std::move(*result));
}

PyObject* run_step(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Parameters signature =
      parameters("run_step", 1, {"step", "repo_root", "directions", "auto", "clipboard", "model"});
  Arguments arguments(signature, args, nargs, kwnames);
  engine::StepRun run{.step = arguments.str(0)};
  run.repo_root = arguments.optional_path(1);
  run.directions = arguments.str_list(2);
  run.auto_mode = arguments.boolean(3, true);
  run.clipboard = arguments.boolean(4, false);
  run.model = arguments.optional_str(5);
  if (!arguments.ok()) return nullptr;

  auto result = engine::run_step(run);
  if (!result) return raise_error(result.error().display());
  return wrap(std::move(*result));
}

std::array engine_table{
    VR_FUNCTION("py_count_tokens", count_tokens, "py_count_tokens(text)"),
    VR_FUNCTION("py_parse_model", parse_model, "py_parse_model(model)"),
    VR_FUNCTION("py_gather_context", gather_context,
                "py_gather_context(repo_root, step=None, directions=None, run_mode=None, vrdocs=True, "
                "diff_files=True, diff=False, clipboard=False, area=None, wave=None)"),
    VR_FUNCTION("py_launch_agent", launch_agent,
                "py_launch_agent(model, prompt, auto=True, stream=False, skip_permissions=False, "
                "model_variant=None, chrome=False, cwd=None)"),
    VR_FUNCTION("run_step", run_step,
                "run_step(step, repo_root=None, directions=None, auto=True, clipboard=False, model=None)"),
};

}  // namespace

std::span<PyMethodDef> engine_functions() { return engine_table; }

}  // namespace vantorel::py
