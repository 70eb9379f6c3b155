// Test-only extension module. It links the same binding layer as vantorel and reaches
// what no real input can: a broken invariant, every converter kind on one signature,
// and instances of every result class.
#include <new>

#include "base/result.h"
#include "engine/config/yaml_document.h"
#include "ops/messages/messages.h"
#include "py/arguments.h"
#include "py/boundary.h"
#include "py/functions.h"
#include "py/ref.h"
#include "py/result_classes.h"
#include "py/values.h"

namespace vantorel::py {
namespace {

PyObject* sample(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Parameters signature =
      parameters("sample", 1, {"text", "flag", "maybe", "items", "where", "place"});
  Arguments arguments(signature, args, nargs, kwnames);
  const std::string text = arguments.str(0);
  const bool flag = arguments.boolean(1, true);
  const std::optional<std::string> maybe = arguments.optional_str(2);
  const std::vector<std::string> items = arguments.str_list(3);
  const std::string where = arguments.str(4, "main");
  const std::optional<std::string> place = arguments.optional_path(5);
  if (!arguments.ok()) return nullptr;
  Ref values[] = {Ref(to_python(text)),  Ref(to_python(flag)),  Ref(to_python(maybe)),
                  Ref(to_python(items)), Ref(to_python(where)), Ref(to_python(place))};
  for (const Ref& value : values)
    if (!value) return nullptr;
  return PyTuple_Pack(6, values[0].get(), values[1].get(), values[2].get(), values[3].get(), values[4].get(),
                      values[5].get());
}

PyObject* break_invariant(PyObject* const*, Py_ssize_t, PyObject*) {
  VR_ASSERT(1 + 1 == 3);
  return nullptr;
}

PyObject* exhaust_memory(PyObject* const*, Py_ssize_t, PyObject*) { throw std::bad_alloc(); }

PyObject* throw_non_exception(PyObject* const*, Py_ssize_t, PyObject*) { throw 42; }

PyObject* core_error(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Parameters signature = parameters("core_error", 1, {"display"});
  Arguments arguments(signature, args, nargs, kwnames);
  const std::string display = arguments.str(0);
  if (!arguments.ok()) return nullptr;
  return raise_error(display);
}

// One instance of every result class, engine ones first, in a dict by a descriptive key.
PyObject* results(PyObject* const*, Py_ssize_t, PyObject*) {
  Ref dict(PyDict_New());
  if (!dict) return nullptr;
  const auto put = [&](const char* key, PyObject* value) {
    Ref owned(value);
    return owned && PyDict_SetItemString(dict.get(), key, owned.get()) == 0;
  };
  const bool ok =
      put("launch", wrap(engine::AgentRunResult{"out", "err", 3})) &&
      put("branch", wrap(ops::BranchInfo{"main", "abc123", "feature"})) &&
      put("git_land", wrap(ops::LandOutcome{"def456", false})) &&
      put("git_rebase", wrap(ops::RebaseOutcome{false, std::vector<std::string>{"a.txt", "b/c.txt"}, std::nullopt})) &&
      put("pr", wrap(ops::PrOutcome{"https://example.test/pr/1", true, false})) &&
      put("land", wrap(OpsLandResult{true})) && put("next", wrap(NextResult{"dev.next"})) &&
      put("rebase", wrap(OpsRebaseResult{true}));
  return ok ? dict.release() : nullptr;
}

// The message reader on its own, for its benchmark: (title, body).
PyObject* parse_message_output(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Parameters signature = parameters("parse_message_output", 1, {"output"});
  Arguments arguments(signature, args, nargs, kwnames);
  const std::string output = arguments.str(0);
  if (!arguments.ok()) return nullptr;
  auto payload = ops::parse_message_output(output);
  if (!payload) return raise_error(payload.error().display());
  Ref title(to_python(payload->title));
  Ref body(to_python(payload->body));
  if (!title || !body) return nullptr;
  return PyTuple_Pack(2, title.get(), body.get());
}

// The YAML reader on its own, for the differential test: None when it reads `text`,
// else its error text.
PyObject* yaml_error(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Parameters signature = parameters("yaml_error", 1, {"text"});
  Arguments arguments(signature, args, nargs, kwnames);
  const std::string text = arguments.str(0);
  if (!arguments.ok()) return nullptr;
  const auto document = yaml::load_document(text);
  if (document) Py_RETURN_NONE;
  return to_python(document.error());
}

PyMethodDef hook_functions[] = {
    VR_FUNCTION("sample", sample, "sample(text, flag=True, maybe=None, items=None, where=\"main\", place=None)"),
    VR_FUNCTION("break_invariant", break_invariant, "break_invariant()"),
    VR_FUNCTION("exhaust_memory", exhaust_memory, "exhaust_memory()"),
    VR_FUNCTION("throw_non_exception", throw_non_exception, "throw_non_exception()"),
    VR_FUNCTION("core_error", core_error, "core_error(display)"),
    VR_FUNCTION("results", results, "results()"),
    VR_FUNCTION("parse_message_output", parse_message_output, "parse_message_output(output)"),
    VR_FUNCTION("yaml_error", yaml_error, "yaml_error(text)"),
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef hooks_definition = {
    PyModuleDef_HEAD_INIT, "vantorel_testhooks", "", 0, hook_functions, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace vantorel::py

PyMODINIT_FUNC PyInit_vantorel_testhooks() {
  using namespace vantorel::py;
  if (!create_panic_type() || !create_result_classes()) return nullptr;
  return PyModule_Create(&hooks_definition);
}
