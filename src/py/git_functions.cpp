// Adapters of the `git` module (under `engine`).
#include <array>

#include "py/boundary.h"
#include "py/functions.h"

namespace vantorel::py {

std::span<PyMethodDef> git_functions() { return {}; }

}  // namespace vantorel::py
