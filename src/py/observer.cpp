#include "py/observer.h"

#include <algorithm>
#include <iterator>

#include "base/events.h"
#include "base/log.h"
#include "py/boundary.h"
#include "py/ref.h"
#include "py/values.h"

namespace vantorel::py {
namespace {

// All state is touched only with the interpreter lock held.
PyObject* observer = nullptr;  // the callable, owned
bool delivering = false;       // the callable is running: events meanwhile are dropped
bool sink_installed = false;
PyTypeObject* event_type = nullptr;  // created once, at the module's initialisation

// A tuple of four, as the observer has always received, and the name beside them: events
// that predate the catalogue unpack as they did.
PyStructSequence_Field event_fields[] = {
    {"target", "the part of the core that speaks"},
    {"level", "trace, debug, info, warn or error"},
    {"message", "for people; may be reworded"},
    {"fields", "the event's fields by name"},
    {"name", "the event's name in vantorel._events, or None for a message only for people"},
    {nullptr, nullptr},
};
PyStructSequence_Desc event_description{"vantorel._Event", "An event of the core, as the observer receives it.",
                                        event_fields, 4};

const char* level_name(log::Level level) {
  switch (level) {
    case log::Level::trace: return "trace";
    case log::Level::debug: return "debug";
    case log::Level::info: return "info";
    case log::Level::warn: return "warn";
    case log::Level::error: return "error";
  }
  return "info";
}

PyObject* field_value(const log::Value& value) {
  struct Visitor {
    PyObject* operator()(std::int64_t v) const { return PyLong_FromLongLong(v); }
    PyObject* operator()(std::uint64_t v) const { return PyLong_FromUnsignedLongLong(v); }
    PyObject* operator()(bool v) const { return to_python(v); }
    PyObject* operator()(const std::string& v) const { return to_python(v); }
  };
  return std::visit(Visitor{}, value);
}

// The event (target, level, message, fields) with its name, or nullptr with an exception set.
PyObject* event_value(const log::Event& event) {
  Ref fields(PyDict_New());
  if (!fields) return nullptr;
  for (const log::Field& field : event.fields) {
    Ref name(to_python(field.name));
    Ref value(field_value(field.value));
    if (!name || !value || PyDict_SetItem(fields.get(), name.get(), value.get()) < 0) return nullptr;
  }
  Ref items[] = {Ref(to_python(event.target)), Ref(to_python(std::string_view(level_name(event.level)))),
                 Ref(to_python(event.message)), std::move(fields),
                 Ref(event.name.empty() ? Py_NewRef(Py_None) : to_python(event.name))};
  if (!std::ranges::all_of(items, [](const Ref& item) { return static_cast<bool>(item); })) return nullptr;
  Ref value(PyStructSequence_New(event_type));
  if (!value) return nullptr;
  for (Py_ssize_t index = 0; index < static_cast<Py_ssize_t>(std::size(items)); ++index)
    PyStructSequence_SetItem(value.get(), index, items[index].release());
  return value.release();
}

// Keeps the exception now set for the end of the running call. Events come only from
// inside calls; should one arrive outside, the exception is reported as unraisable.
void keep_exception() {
  if (!PythonCall::keep_raised_exception()) PyErr_WriteUnraisable(observer);
}

// Checked first: helper threads must not even read the state.
bool may_deliver() {
  return PyGILState_Check() == 1 && observer != nullptr && !delivering && !PythonCall::exception_kept();
}

// Calls the observer with `argument` (stolen; nullptr means building it failed). The
// exception that was set before, if any, is left as it was.
void deliver(PyObject* argument) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);  // a pending error of the caller is not the observer's
  Ref owned(argument);
  if (owned) {
    Ref callable(Py_NewRef(observer));  // the callable may remove itself
    delivering = true;
    Ref result(PyObject_CallOneArg(callable.get(), owned.get()));
    delivering = false;
    if (!result) keep_exception();
  } else {
    keep_exception();
  }
  PyErr_Restore(type, value, traceback);
}

void on_event(const log::Event& event) {
  if (may_deliver()) deliver(event_value(event));
}

void remove_sink_when_idle() {
  if (sink_installed && observer == nullptr && !delivering) {
    log::set_sink({});
    sink_installed = false;
  }
}

}  // namespace

bool create_event_type() {
  event_type = PyStructSequence_NewType(&event_description);
  return event_type != nullptr;
}

PyObject* event_catalogue() {
  Ref catalogue(PyDict_New());
  if (!catalogue) return nullptr;
  for (const events::CatalogueEntry& entry : events::catalogue) {
    Ref fields(PyTuple_New(static_cast<Py_ssize_t>(entry.fields.size())));
    if (!fields) return nullptr;
    for (std::size_t index = 0; index < entry.fields.size(); ++index) {
      PyObject* field = to_python(entry.fields[index]);
      if (field == nullptr) return nullptr;
      PyTuple_SET_ITEM(fields.get(), static_cast<Py_ssize_t>(index), field);
    }
    Ref name(to_python(entry.name));
    if (!name || PyDict_SetItem(catalogue.get(), name.get(), fields.get()) < 0) return nullptr;
  }
  return PyDictProxy_New(catalogue.get());
}

PyObject* set_observer(PyObject* candidate) {
  if (candidate != Py_None && !PyCallable_Check(candidate)) {
    PyErr_Format(PyExc_TypeError, "argument 'observer': expected a callable or None, got '%.200s'",
                 Py_TYPE(candidate)->tp_name);
    return nullptr;
  }
  Py_XSETREF(observer, candidate == Py_None ? nullptr : Py_NewRef(candidate));
  if (observer != nullptr && !sink_installed) {
    // Installed outside of any delivery: the sink never replaces itself while it runs.
    log::set_sink(on_event);
    sink_installed = true;
  }
  remove_sink_when_idle();
  return Py_NewRef(Py_None);
}

bool tick_observer() {
  if (may_deliver()) deliver(Py_NewRef(Py_None));
  return PyGILState_Check() == 1 && PythonCall::exception_kept();
}

}  // namespace vantorel::py
