// Initialisation of the extension module: the tree vantorel -> engine (-> git) and ops,
// every name attached through add() so that each module's __all__ lists its names in
// the order they were attached.
#include "engine/prompt/components.h"
#include "py/boundary.h"
#include "py/functions.h"
#include "py/observer.h"
#include "py/ref.h"
#include "py/result_classes.h"

namespace vantorel::py {
namespace {

// m_methods is empty because every function is attached later through add(). The definition is
// static because the module created from it keeps a pointer to it.
PyModuleDef top_module_definition = {
    PyModuleDef_HEAD_INIT,
    "vantorel",  // m_name
    "",          // m_doc
    0,           // m_size: no per-module state
    nullptr,     // m_methods
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Appends `name` to the module's __all__ (creating it on first use), then sets the
// attribute. Steals `object`.
bool add(PyObject* module, const char* name, PyObject* object) {
  // Ownership is taken first so that the object is released on every early return. A nullptr
  // object fails at once, leaving the exception of the call that failed to build it.
  Ref owned(object);
  if (!owned) return false;
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (all == nullptr) {
    // Only a missing __all__ starts a new list; any other lookup error is passed on as a failure.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    all = PyList_New(0);
    if (all == nullptr || PyObject_SetAttrString(module, "__all__", all) < 0) {
      Py_XDECREF(all);
      return false;
    }
  }
  Ref all_list(all);
  Ref text(PyUnicode_FromString(name));
  // The name is appended before the attribute is set, so when setting fails, __all__ already lists
  // the name.
  if (!text || PyList_Append(all_list.get(), text.get()) < 0) return false;
  return PyObject_SetAttrString(module, name, owned.get()) == 0;
}

template <class Record>
bool add_class(PyObject* module, const char* name) {
  // add steals its object, so a new reference is taken; the class object itself stays held by
  // class_object.
  return add(module, name, Py_NewRef(reinterpret_cast<PyObject*>(class_object<Record>)));
}

bool add_functions(PyObject* module, std::span<PyMethodDef> functions) {
  Ref module_name(PyObject_GetAttrString(module, "__name__"));
  if (!module_name) return false;
  for (PyMethodDef& function : functions)
    if (!add(module, function.ml_name, PyCFunction_NewEx(&function, module, module_name.get()))) return false;
  return true;
}

// Private names: attributes only, never entered in __all__.
bool add_private_functions(PyObject* module, std::span<PyMethodDef> functions) {
  Ref module_name(PyObject_GetAttrString(module, "__name__"));
  if (!module_name) return false;
  for (PyMethodDef& function : functions) {
    Ref object(PyCFunction_NewEx(&function, module, module_name.get()));
    if (!object || PyObject_SetAttrString(module, function.ml_name, object.get()) < 0) return false;
  }
  return true;
}

bool build_engine(PyObject* engine) {
  // The order of these calls is the order of engine's __all__: classes first, then functions, then
  // "git".
  if (!add_class<engine::AgentRunResult>(engine, "PyLaunchResult") ||
      !add_class<engine::PromptComponents>(engine, "PyPromptComponents") ||
      !add_class<ops::RebaseOutcome>(engine, "PyRebaseResult") || !add_class<ops::BranchInfo>(engine, "PyBranchInfo") ||
      !add_class<ops::LandOutcome>(engine, "PyLandResult"))
    return false;
  if (!add_functions(engine, engine_functions())) return false;
  Ref git(PyModule_New("git"));
  if (!git || !add_functions(git.get(), git_functions())) return false;
  return add(engine, "git", git.release());
}

bool build_ops(PyObject* ops) {
  return add_class<ops::PrOutcome>(ops, "PyPrResult") && add_class<OpsLandResult>(ops, "PyLandResult") &&
         add_class<NextResult>(ops, "PyNextResult") && add_class<OpsRebaseResult>(ops, "PyRebaseResult") &&
         add_functions(ops, ops_functions());
}

PyObject* initialise() {
  // The flag is set before anything is built, so after a failed first import a retry also gets
  // this ImportError.
  static bool initialised = false;
  if (initialised) {
    PyErr_SetString(PyExc_ImportError, "vantorel can be initialised only once per process");
    return nullptr;
  }
  initialised = true;

  Ref top(PyModule_Create(&top_module_definition));
  // The panic type, result classes and event type are created before the modules that attach them.
  if (!top || !create_panic_type() || !create_result_classes() || !create_event_type()) return nullptr;
  install_wait_hook();
  Ref engine(PyModule_New("engine"));
  if (!engine || !build_engine(engine.get()) || !add(top.get(), "engine", engine.release())) return nullptr;
  Ref ops(PyModule_New("ops"));
  if (!ops || !build_ops(ops.get()) || !add(top.get(), "ops", ops.release())) return nullptr;
  if (!add_private_functions(top.get(), front_end_functions())) return nullptr;
  Ref events(event_catalogue());
  // _events is set as a plain attribute, so it stays out of __all__.
  if (!events || PyObject_SetAttrString(top.get(), "_events", events.get()) < 0) return nullptr;
  return top.release();
}

}  // namespace
}  // namespace vantorel::py

// No C++ exception crosses into the interpreter. Allocation failure becomes MemoryError, and any
// other std::exception becomes ImportError carrying its message.
PyMODINIT_FUNC PyInit_vantorel() {
  try {
    return vantorel::py::initialise();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::exception& failure) {
    PyErr_SetString(PyExc_ImportError, failure.what());
    return nullptr;
  }
}
