// Adapters of the `engine` module: bind and convert the arguments, call one core
// operation, convert its result or error.
#include <array>

#include "engine/config/model_spec.h"
#include "engine/prompt/tokenizer.h"
#include "py/arguments.h"
#include "py/boundary.h"
#include "py/functions.h"
#include "py/ref.h"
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

std::array engine_table{
    VR_FUNCTION("py_count_tokens", count_tokens, "py_count_tokens(text)"),
    VR_FUNCTION("py_parse_model", parse_model, "py_parse_model(model)"),
};

}  // namespace

std::span<PyMethodDef> engine_functions() { return engine_table; }

}  // namespace vantorel::py
