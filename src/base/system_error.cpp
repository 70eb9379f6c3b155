#include "base/system_error.h"

#include <cstring>

namespace vantorel {

SystemError system_error(const char* call, int code) {
  char buffer[256];
  // GNU strerror_r returns a pointer that may or may not be `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return SystemError{call, code, std::string(text) + " (os error " + std::to_string(code) + ")"};
}

SystemError plain_error(std::string message) { return SystemError{"", 0, std::move(message)}; }

}  // namespace vantorel
