// The module's result classes: immutable records with read-only attributes, created
// only by the module's functions. Each wraps one core record and owns a copy of it.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "base/result.h"
#include "engine/agent/run_result.h"
#include "engine/agent/step_runner.h"
#include "ops/git/outcomes.h"
#include "ops/workflows/outcomes.h"
#include "py/boundary.h"
#include "py/python.h"
#include "py/values.h"

namespace vantorel::py {

// Records of the ops classes whose core result is a single value.
struct OpsLandResult {
  bool merged = false;
};
struct NextResult {
  std::string new_branch;
};
struct OpsRebaseResult {
  bool success = false;
};

template <class Record>
struct Instance {
  PyObject_HEAD Record* record;
};

// The class object of each record type, set once by create_result_classes().
template <class Record>
inline PyTypeObject* class_object = nullptr;

// Creates the eight result classes and PyPromptComponents; false with a Python
// exception set on failure.
bool create_result_classes();
bool create_prompt_components_class();

inline PyObject* no_constructor(PyTypeObject*, PyObject*, PyObject*) {
  PyErr_SetString(PyExc_TypeError, "No constructor defined");
  return nullptr;
}

template <class Record>
void deallocate(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete reinterpret_cast<Instance<Record>*>(self)->record;
  type->tp_free(self);
  Py_DECREF(type);  // instances of heap types hold a reference to their class
}

// Creates the class wrapping Record; `qualified_name`, `getset` and `methods` must be
// static. False with a Python exception set on failure.
template <class Record>
bool create_class(const char* qualified_name, PyGetSetDef* getset, PyMethodDef* methods = nullptr) {
  PyType_Slot slots[] = {
      {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
      {Py_tp_dealloc, reinterpret_cast<void*>(deallocate<Record>)},
      {Py_tp_getset, getset},
      {methods ? Py_tp_methods : 0, methods},
      {0, nullptr},
  };
  PyType_Spec spec{qualified_name, static_cast<int>(sizeof(Instance<Record>)), 0,
                   Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
  class_object<Record> = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
  return class_object<Record> != nullptr;
}

// A new instance of Record's class owning `record`. Running out of memory here is a
// broken invariant: it surfaces as the panic exception.
template <class Record>
PyObject* wrap(Record record) {
  PyTypeObject* type = class_object<Record>;
  VR_ASSERT(type != nullptr);
  auto owned = std::make_unique<Record>(std::move(record));
  PyObject* object = type->tp_alloc(type, 0);
  if (object == nullptr) throw InvariantFailure("out of memory while building a result object");
  reinterpret_cast<Instance<Record>*>(object)->record = owned.release();
  return object;
}

// The Python value of a core operation's outcome: a plain value (bool, int, str), an
// instance of the result class of a record, None for nothing; or, for an error, nullptr
// with RuntimeError raised carrying its display text.
template <class T, class Error>
PyObject* finish(std::expected<T, Error> outcome) {
  if (!outcome) return raise_error(outcome.error());
  if constexpr (std::is_void_v<T>)
    return Py_NewRef(Py_None);
  else if constexpr (requires { to_python(*outcome); })
    return to_python(*outcome);
  else
    return wrap(std::move(*outcome));
}

// The record of `self` when it is an instance of Record's class; otherwise nullptr with
// a TypeError set.
template <class Record>
const Record* record_of(PyObject* self) {
  if (!PyObject_TypeCheck(self, class_object<Record>)) {
    PyErr_Format(PyExc_TypeError, "expected a '%s' object, got '%s'", class_object<Record>->tp_name,
                 Py_TYPE(self)->tp_name);
    return nullptr;
  }
  return reinterpret_cast<Instance<Record>*>(self)->record;
}

// Getter of one attribute: a fresh Python object from the record's member, or from what a
// function of the record returns.
template <class Record, auto Member>
PyObject* get_attribute(PyObject* self, void*) {
  const Record* record = record_of<Record>(self);
  if (record == nullptr) return nullptr;
  return to_python(std::invoke(Member, *record));
}

}  // namespace vantorel::py
