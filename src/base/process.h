// Child processes, started directly (base/spawn.h, never a shell) with the caller's
// environment less the variables that point git at a repository (GIT_DIR and the like,
// which hooks and aliases export), default signal dispositions and an empty signal mask,
// and no descriptors beyond 0, 1 and 2. Whatever happens, no child outlives the call or object that started
// it: a Child that is dropped before it was waited for is killed and reaped.
//
// Every wait here consults the wait hook (base/interrupt.h): an interrupted call ends
// the child it waits for (SIGTERM, then SIGKILL after a second) and fails with
// interrupted_error(); no process starts in an interrupted call outside a CleanupScope.
// A wait ends when the direct child has ended: what is already in its pipes is read,
// but a background process it left holding them open is not waited for.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command.h"
#include "base/file_descriptor.h"
#include "base/process_tree.h"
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
  std::uint64_t stdout_cut = 0;  // bytes read beyond CaptureOptions::keep_limit and dropped
  std::uint64_t stderr_cut = 0;
};

class Child {
 public:
  // Starts `command`. Fails with the system's error when the program cannot be started
  // (missing, not executable, the directory missing) or an argument holds a NUL byte,
  // and with interrupted_error() when the call was interrupted. The parent's ends of
  // piped streams are non-blocking and close on exec.
  [[nodiscard]] static std::expected<Child, SystemError> spawn(const Command& command);

  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();

  // The parent's ends of the piped streams (invalid when not piped); the caller owns them.
  FileDescriptor take_stdin() { return std::move(stdin_); }
  FileDescriptor take_stdout() { return std::move(stdout_); }
  FileDescriptor take_stderr() { return std::move(stderr_); }

  // Whether the child has ended, reaping it then (wait() gives the outcome); never blocks.
  bool ended();

  // Waits for the child to end (retrying on EINTR), consulting the wait hook, once more
  // when it has ended. On an interrupt the child is ended and reaped and the error is
  // interrupted_error(), also when it ended by itself meanwhile.
  [[nodiscard]] std::expected<ExitStatus, SystemError> wait();

  // A descriptor that becomes readable when the child ends (its pidfd), for poll; -1 on
  // systems without pidfd_open (and once reaped), where callers poll with a timeout and
  // call ended().
  int exit_descriptor() const { return exit_fd_.get(); }

  pid_t pid() const { return pid_; }

  // Kills the child (SIGKILL) and reaps it; nothing when it was already reaped. A child in a
  // process group of its own is killed with its group.
  void kill_and_reap();

  // Asks the child to end (SIGTERM: git removes its lock files, an agent stops its tools),
  // kills it when it has not ended after a second, and reaps it. A child in a process group
  // of its own is signalled with its group and every process it started (listed before
  // the signal); whatever of them is left after the second is killed.
  void terminate_and_reap();

 private:
  Child(pid_t pid, bool group, FileDescriptor exit_fd, FileDescriptor in, FileDescriptor out, FileDescriptor err)
      : pid_(pid),
        group_(group),
        exit_fd_(std::move(exit_fd)),
        stdin_(std::move(in)),
        stdout_(std::move(out)),
        stderr_(std::move(err)) {}
  bool reap(int options);
  bool pause_for_exit(std::chrono::steady_clock::duration limit);
  void signal(int number, const std::vector<ProcessIdentity>& started);

  pid_t pid_ = -1;
  bool group_ = false;                                             // leads a process group of its own
  std::optional<std::expected<ExitStatus, SystemError>> outcome_;  // set once reaped
  FileDescriptor exit_fd_;
  FileDescriptor stdin_;
  FileDescriptor stdout_;
  FileDescriptor stderr_;
};

struct CaptureOptions {
  // Written to the child's stdin (then closed) while its output is read; when empty,
  // stdin is as the command says. A child that exits or closes stdin early is not an
  // error: the rest is dropped.
  std::string_view input{};
  // Bytes kept per output stream; the rest is read (so the child never blocks), counted
  // in CapturedOutput's *_cut and dropped.
  std::size_t keep_limit = std::numeric_limits<std::size_t>::max();
  // A child that writes nothing on either stream for this long is ended as an interrupted
  // one is, and the run fails with idle_error(); zero waits for ever.
  std::chrono::milliseconds idle_limit{0};
};

// The error of a run ended because its child wrote nothing for its idle limit: errno
// ETIMEDOUT, no call.
SystemError idle_error(std::chrono::milliseconds limit);
bool is_idle_error(const SystemError& error);

// Runs `command` to its end with stdout and stderr piped and both drained together, so
// neither can fill and block the child. Fails with the system's error when it cannot be
// started or read, with interrupted_error() (the child ended and reaped) on an interrupt,
// and with idle_error() (likewise) when it was silent past options.idle_limit. A std::bad_alloc while storing output
// propagates with the child reaped. A refused command (Command::value) does not run: it fails with exit status 128 and
// the reason on stderr, as the program would.
[[nodiscard]] std::expected<CapturedOutput, SystemError> run_captured_process(Command command,
                                                                              const CaptureOptions& options = {});

// Runs `command` to its end with its streams inherited or null (never piped). Fails as
// Child::spawn and Child::wait do; a refused command does not run and fails with exit
// status 128.
[[nodiscard]] std::expected<ExitStatus, SystemError> run_process(const Command& command);

// Writes as much of `bytes` as the non-blocking pipe `fd` takes now, without raising
// SIGPIPE on any thread. Returns the number of bytes written (0 when the pipe is full),
// or the error (EPIPE when its reader is gone).
[[nodiscard]] std::expected<std::size_t, SystemError> write_to_pipe(int fd, std::string_view bytes);

// What a pipe may hold without being read (its capacity), at least 4096.
std::size_t pipe_capacity(int fd);

// Tests only: children use the fallback exit check (poll timeouts and waitpid WNOHANG),
// as on systems without pidfd_open.
void use_exit_descriptors_for_testing(bool enabled);

}  // namespace vantorel
