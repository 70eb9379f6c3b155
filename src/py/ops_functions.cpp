// Adapters of the `ops` module.
#include <array>

#include "py/boundary.h"
#include "py/functions.h"

namespace vantorel::py {

std::span<PyMethodDef> ops_functions() { return {}; }

}  // namespace vantorel::py
