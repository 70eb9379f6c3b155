// Starting a program: vfork and execve, as posix_spawn does it, plus the two things
// posix_spawn cannot do: a process group of the child's own, and a signal the kernel sends
// the child when the thread that started it dies (PR_SET_PDEATHSIG). The child begins
// clean: default signal dispositions, an empty signal mask, no descriptors beyond its
// three standard streams. Between vfork and execve it makes system calls only.
#pragma once

#include <sys/types.h>

#include <expected>

#include "base/file_descriptor.h"
#include "base/system_error.h"

namespace vantorel {

struct SpawnRequest {
  const char* program = nullptr;    // found on PATH (as execvp does) unless it contains "/"
  char* const* argv = nullptr;      // NULL-terminated; argv[0] is the program as given
  char* const* envp = nullptr;      // NULL-terminated
  int streams[3] = {-1, -1, -1};    // descriptors (3 or above) to become the child's 0, 1, 2; -1 inherits
  const char* directory = nullptr;  // the child's working directory; nullptr keeps the caller's
  bool own_process_group = false;   // setpgid(0, 0): out of reach of the terminal's Ctrl-C
  int parent_death_signal = 0;      // sent to the child when the starting thread dies; 0 for none
};

// `fd` moved to 3 or above (close-on-exec kept), so that a child's streams 0, 1 and 2 can be
// set from it whatever this process has open; fails with fcntl's error.
[[nodiscard]] std::expected<FileDescriptor, SystemError> above_standard_streams(FileDescriptor fd);

// The child's pid once it runs the program. Fails with the error of the step that failed
// (the program missing or not executable, the directory missing, ...), the child reaped.
[[nodiscard]] std::expected<pid_t, SystemError> spawn_process(const SpawnRequest& request);

}  // namespace vantorel
