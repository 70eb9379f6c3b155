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
