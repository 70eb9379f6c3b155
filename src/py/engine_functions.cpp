// Adapters of the `engine` module: bind and convert the arguments, call one core
// operation, convert its result or error.
#include <array>

#include "engine/config/model_spec.h"
#include "engine/prompt/gather.h"
#include "py/arguments.h"
#include "py/boundary.h"
#include "py/functions.h"
#include "py/ref.h"
#include "py/result_classes.h"
#include "py/values.h"

namespace vantorel::py {
namespace {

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

std::array engine_table{
    VR_FUNCTION("py_parse_model", parse_model, "py_parse_model(model)"),
    VR_FUNCTION("py_gather_context", gather_context,
                "py_gather_context(repo_root, step=None, directions=None, run_mode=None, vrdocs=True, "
                "diff_files=True, diff=False, clipboard=False, area=None, wave=None)"),
};

}  // namespace

std::span<PyMethodDef> engine_functions() { return engine_table; }

}  // namespace vantorel::py
