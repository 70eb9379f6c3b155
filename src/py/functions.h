// The function tables of the three modules, each in registration order.
#pragma once

#include <span>

#include "py/python.h"

namespace vantorel::py {

std::span<PyMethodDef> engine_functions();
std::span<PyMethodDef> git_functions();
std::span<PyMethodDef> ops_functions();
// Private functions of the top-level module for the `vr` front end (not in __all__).
std::span<PyMethodDef> front_end_functions();

}  // namespace vantorel::py

// One table entry: a fast-call function with keywords, behind the boundary, whose doc
// is only its text signature (so __text_signature__ is set and __doc__ is None).
#define VR_FUNCTION(name, implementation, signature)                                         \
  PyMethodDef {                                                                              \
    name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(                        \
              ::vantorel::py::guarded<implementation>)),                                      \
        METH_FASTCALL | METH_KEYWORDS, signature "\n--\n\n"                                  \
  }
