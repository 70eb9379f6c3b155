// The boundary between Python and the core: error values become RuntimeError with
// their display text, and anything that escapes the core (a broken invariant, memory
// exhaustion) becomes the panic exception, which derives from BaseException so that
// ordinary `except Exception` handlers do not swallow it. Nothing crashes the interpreter.
#pragma once

#include <exception>
#include <string_view>

#include "py/python.h"

namespace vantorel::py {

// Creates the panic exception class; called once by module initialisation.
bool create_panic_type();

// Raises RuntimeError whose single argument is `display`; returns nullptr.
PyObject* raise_error(std::string_view display);

// Raises the panic exception with `text` (a generic text when empty); returns nullptr.
PyObject* raise_panic(std::string_view text);

using FastFunction = PyObject* (*)(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// A module-level fast-call function that runs `Implementation` behind the boundary.
template <FastFunction Implementation>
PyObject* guarded(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  try {
    return Implementation(args, nargs, kwnames);
  } catch (const std::exception& failure) {
    return raise_panic(failure.what());
  } catch (...) {
    return raise_panic({});
  }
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
