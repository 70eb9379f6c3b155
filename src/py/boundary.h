// The boundary between Python and the core: error values become RuntimeError with
// their display text, and anything that escapes the core (a broken invariant, memory
// exhaustion) becomes the panic exception, which derives from BaseException so that
// ordinary `except Exception` handlers do not swallow it. Nothing crashes the interpreter.
//
// Signals: the core's blocking waits run the Python signal handlers through the wait
// hook (base/interrupt.h). When a handler raises (KeyboardInterrupt on Ctrl-C, whatever a
// SIGTERM handler raises), the core is interrupted: it ends the child it waits for and
// starts no other, and the call raises the handler's exception instead of its result or
// RuntimeError. The interpreter lock stays held throughout.
#pragma once

#include <exception>
#include <string_view>

#include "base/interrupt.h"
#include "py/python.h"

namespace vantorel::py {

// Creates the panic exception class; called once by module initialisation.
bool create_panic_type();

// Raises RuntimeError whose single argument is `display`; returns nullptr. A non-empty
// `reason` (what the failed program said) is attached to it as the attribute `_reason`.
PyObject* raise_error(std::string_view display, std::string_view reason = {});

// raise_error with a core error's display text, and its reason when it has one.
template <class Error>
  requires requires(const Error& error) { error.display(); }
PyObject* raise_error(const Error& error) {
  if constexpr (requires { error.reason(); })
    return raise_error(error.display(), error.reason());
  else
    return raise_error(error.display());
}

// Raises the panic exception with `text` (a generic text when empty); returns nullptr.
PyObject* raise_panic(std::string_view text);

// Installs the core's wait hook: it ticks the front end's observer (py/observer.h) and
// runs PyErr_CheckSignals() on the calling thread, and interrupts the core when a handler
// or the observer raised. Called once by module initialisation.
void install_wait_hook();

// One call from Python into the core: it starts not interrupted, and keeps the exception
// a signal handler raised during it. Calls nest (a handler may call the module while a
// call waits); each keeps its own.
class PythonCall {
 public:
  PythonCall();
  ~PythonCall();
  PythonCall(const PythonCall&) = delete;
  PythonCall& operator=(const PythonCall&) = delete;

  // The call's outcome: `result` (a new reference, or nullptr with an exception set), or,
  // when a signal handler raised during the call, nullptr with that exception set instead.
  PyObject* finish(PyObject* result);

  // Keeps the exception now set as the one to raise at the end of the innermost call;
  // false when no call is running.
  static bool keep_raised_exception();

  // Whether the innermost call keeps an exception to raise at its end.
  static bool exception_kept();

 private:
  CallScope core_;
  PythonCall* outer_;
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
};

using FastFunction = PyObject* (*)(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// A module-level fast-call function that runs `Implementation` behind the boundary.
template <FastFunction Implementation>
PyObject* guarded(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  PythonCall call;
  PyObject* result;
  try {
    result = Implementation(args, nargs, kwnames);
  } catch (const std::exception& failure) {
    result = raise_panic(failure.what());
  } catch (...) {
    result = raise_panic({});
  }
  return call.finish(result);
}

// A no-argument method behind the boundary.
template <PyObject* (*Implementation)(PyObject* self)>
PyObject* guarded_method(PyObject* self, PyObject*) noexcept {
  try {
    return Implementation(self);
  } catch (const std::exception& failure) {
    return raise_panic(failure.what());
  } catch (...) {
    return raise_panic({});
  }
}

}  // namespace vantorel::py
