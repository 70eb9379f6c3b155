// Child processes, started directly (posix_spawnp, never a shell) with the caller's
// environment, default signal dispositions and an empty signal mask, and no descriptors
// beyond 0, 1 and 2. Whatever happens, no child outlives the call or object that started
// it: a Child that is dropped before it was waited for is killed and reaped.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/command.h"
#include "base/file_descriptor.h"
#include "base/system_error.h"

namespace vantorel {

// How a child ended: an exit code, or the signal that killed it.
struct ExitStatus {
  int code = 0;
  int signal = 0;  // non-zero when a signal ended the child

  bool success() const { return signal == 0 && code == 0; }
  // The exit code; 1 for a child ended by a signal.
  int code_or_one() const { return signal != 0 ? 1 : code; }
};

struct CapturedOutput {
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

class Child {
 public:
  // Starts `command`. Fails with the system's error when the program cannot be started
  // (missing, not executable, the directory missing) or an argument holds a NUL byte.
  [[nodiscard]] static std::expected<Child, SystemError> spawn(const Command& command);

  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();

  // The read ends of the piped streams (invalid when not piped); the caller owns them.
  FileDescriptor take_stdout() { return std::move(stdout_); }
  FileDescriptor take_stderr() { return std::move(stderr_); }

  // Waits for the child to end (retrying on EINTR).
  [[nodiscard]] std::expected<ExitStatus, SystemError> wait();

  pid_t pid() const { return pid_; }

  // Kills the child (SIGKILL) and reaps it; nothing when it was already reaped.
  void kill_and_reap();

 private:
  Child(pid_t pid, FileDescriptor out, FileDescriptor err) : pid_(pid), stdout_(std::move(out)), stderr_(std::move(err)) {}

  pid_t pid_ = -1;
  FileDescriptor stdout_;
  FileDescriptor stderr_;
};

// Runs `command` to its end with stdout and stderr piped and both drained together, so
// neither can fill and block the child. A refused command (Command::value) does not run:
// it fails with exit status 128 and the reason on stderr, as the program would.
[[nodiscard]] std::expected<CapturedOutput, SystemError> run_captured_process(Command command);

// Runs `command` to its end with its streams inherited or null (never piped); a refused
// command does not run and fails with exit status 128.
[[nodiscard]] std::expected<ExitStatus, SystemError> run_process(const Command& command);

}  // namespace vantorel
