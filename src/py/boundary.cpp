#include "py/boundary.h"

#include <utility>

#include "py/observer.h"
#include "py/ref.h"

namespace vantorel::py {
namespace {

PyObject* panic_type = nullptr;

// The innermost running call; only touched with the interpreter lock held.
PythonCall* current_call = nullptr;

bool python_wait_hook() {
  if (tick_observer()) return true;
  if (PyErr_CheckSignals() == 0) return false;
  PythonCall::keep_raised_exception();
  return true;
}

constexpr std::string_view generic_panic_text = "an internal error escaped the vantorel core";

}  // namespace

bool create_panic_type() {
  panic_type =
      PyErr_NewExceptionWithDoc("vantorel.PanicException", "An internal invariant of vantorel failed; this is a bug.",
                                PyExc_BaseException, nullptr);
  return panic_type != nullptr;
}

PyObject* raise_error(std::string_view display, std::string_view reason) {
  Ref text(PyUnicode_DecodeUTF8(display.data(), static_cast<Py_ssize_t>(display.size()), "replace"));
  if (!text) return nullptr;
  if (reason.empty()) {
    PyErr_SetObject(PyExc_RuntimeError, text.get());
    return nullptr;
  }
  // Still a plain RuntimeError whose text is the display text; the reason rides along.
  Ref error(PyObject_CallOneArg(PyExc_RuntimeError, text.get()));
  Ref why(PyUnicode_DecodeUTF8(reason.data(), static_cast<Py_ssize_t>(reason.size()), "replace"));
  if (!error || !why || PyObject_SetAttrString(error.get(), "_reason", why.get()) < 0) return nullptr;
  PyErr_SetObject(PyExc_RuntimeError, error.get());
  return nullptr;
}

PyObject* raise_panic(std::string_view text) {
  if (text.empty()) text = generic_panic_text;
  PyErr_Clear();
  if (panic_type == nullptr) {
    PyErr_SetString(PyExc_SystemError, "vantorel panic before initialisation");
    return nullptr;
  }
  Ref message(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  if (message) PyErr_SetObject(panic_type, message.get());
  return nullptr;
}

void install_wait_hook() { set_wait_hook(&python_wait_hook); }

PythonCall::PythonCall() : outer_(std::exchange(current_call, this)) {}

PythonCall::~PythonCall() {
  current_call = outer_;
  Py_XDECREF(type_);
  Py_XDECREF(value_);
  Py_XDECREF(traceback_);
}

bool PythonCall::keep_raised_exception() {
  PythonCall* call = current_call;
  if (call == nullptr) return false;
  if (call->type_ == nullptr)
    PyErr_Fetch(&call->type_, &call->value_, &call->traceback_);
  else
    PyErr_Clear();  // the first exception of the call is the one raised
  return true;
}

bool PythonCall::exception_kept() { return current_call != nullptr && current_call->type_ != nullptr; }

PyObject* PythonCall::finish(PyObject* result) {
  if (type_ == nullptr) return result;
  Py_XDECREF(result);
  // A signal that came while the call was ending (a second Ctrl-C while a rebase it
  // started was aborted) asks for the same thing: its handler runs now, and only the
  // call's first exception is raised.
  PyErr_Clear();
  if (PyErr_CheckSignals() < 0) PyErr_Clear();
  PyErr_Restore(std::exchange(type_, nullptr), std::exchange(value_, nullptr), std::exchange(traceback_, nullptr));
  return nullptr;
}

}  // namespace vantorel::py
