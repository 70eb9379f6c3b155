/*
 * Throws InvariantFailure naming the failed condition with its file and line.
 */
#include "base/result.h"

#include <string>

namespace vantorel {

void fail_invariant(const char* condition, const char* file, int line) {
  throw InvariantFailure(std::string("invariant failed: ") + condition + " (" + file + ":" + std::to_string(line) +
                         ")");
}

}  // namespace vantorel
