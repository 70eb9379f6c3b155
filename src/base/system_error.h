// The error of a failed system call: its name and the system's description.
#pragma once

#include <string>

namespace vantorel {

struct SystemError {
  std::string call;     // "open", "execve", ...; empty when not from a call
  int code = 0;         // errno value, 0 when not from errno
  std::string message;  // what users see: "No such file or directory (os error 2)"
};

// The error of `call` for errno value `code`.
SystemError system_error(const char* call, int code);

// An error that has no errno (a file that is not UTF-8, for example).
SystemError plain_error(std::string message);

}  // namespace vantorel
