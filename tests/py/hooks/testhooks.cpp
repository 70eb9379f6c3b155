// Test-only extension module. It links the same binding layer as vantorel and reaches
// what no real input can: a broken invariant, every converter kind on one signature,
// and instances of every result class.
#include <new>

#include "base/result.h"
#include "engine/config/yaml_document.h"
#include "ops/messages/messages.h"
#include "py/functions.h"
#include "py/ref.h"
#include "py/result_classes.h"
#include "py/signature.h"
#include "py/values.h"

namespace vantorel::py {
namespace {

// Every converter kind on one signature.
constexpr Signature sample_signature{"sample",       Text{"text"},          Flag{"flag", true},   OptionalText{"maybe"},
                                     Texts{"items"}, Text{"where", "main"}, OptionalPath{"place"}};
PyObject* sample(const std::string& text, bool flag, const std::optional<std::string>& maybe,
                 const std::vector<std::string>& items, const std::string& where,
                 const std::optional<std::string>& place) {
  Ref values[] = {Ref(to_python(text)),  Ref(to_python(flag)),  Ref(to_python(maybe)),
                  Ref(to_python(items)), Ref(to_python(where)), Ref(to_python(place))};
  for (const Ref& value : values)
    if (!value) return nullptr;
  return PyTuple_Pack(6, values[0].get(), values[1].get(), values[2].get(), values[3].get(), values[4].get(),
                      values[5].get());
}

constexpr Signature break_invariant_signature{"break_invariant"};
PyObject* break_invariant() {
  VR_ASSERT(1 + 1 == 3);
  return nullptr;
}

constexpr Signature exhaust_memory_signature{"exhaust_memory"};
PyObject* exhaust_memory() { throw std::bad_alloc(); }

constexpr Signature throw_non_exception_signature{"throw_non_exception"};
PyObject* throw_non_exception() { throw 42; }

constexpr Signature core_error_signature{"core_error", Text{"display"}};
PyObject* core_error(const std::string& display) { return raise_error(display); }

// One instance of every result class, engine ones first, in a dict by a descriptive key.
constexpr Signature results_signature{"results"};
PyObject* results() {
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
constexpr Signature parse_message_output_signature{"parse_message_output", Text{"output"}};
PyObject* parse_message_output(const std::string& output) {
  auto payload = ops::parse_message_output(output);
  if (!payload) return raise_error(payload.error().display());
  Ref title(to_python(payload->title));
  Ref body(to_python(payload->body));
  if (!title || !body) return nullptr;
  return PyTuple_Pack(2, title.get(), body.get());
}

// The YAML reader on its own, for the differential test: None when it reads `text`,
// else its error text.
constexpr Signature yaml_error_signature{"yaml_error", Text{"text"}};
PyObject* yaml_error(const std::string& text) {
  const auto document = yaml::load_document(text);
  if (document) Py_RETURN_NONE;
  return to_python(document.error());
}

PyMethodDef hook_functions[] = {
    VR_FUNCTION(sample_signature, sample),
    VR_FUNCTION(break_invariant_signature, break_invariant),
    VR_FUNCTION(exhaust_memory_signature, exhaust_memory),
    VR_FUNCTION(throw_non_exception_signature, throw_non_exception),
    VR_FUNCTION(core_error_signature, core_error),
    VR_FUNCTION(results_signature, results),
    VR_FUNCTION(parse_message_output_signature, parse_message_output),
    VR_FUNCTION(yaml_error_signature, yaml_error),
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
