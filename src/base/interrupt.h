// Stopping a call of the core from outside. The embedding program (the Python binding)
// installs one process-wide wait hook; every blocking wait of the core (a child's exit,
// the pipe drain, a streaming run's channel, a polling sleep) calls it on the waiting
// thread at least every wait_hook_interval, at once after a signal interrupted a system
// call, and before each process start. The hook answers whether the current call must
// stop; it may do other cheap work meanwhile (repaint a status line), since it runs
// regularly whether or not a signal arrived.
//
// Interrupted is sticky for the rest of the call on that thread: the wait that saw it
// ends its child (SIGTERM, then SIGKILL after a short grace) and fails with
// interrupted_error(), and every later process start fails at once with the same error,
// so a workflow stops at its next step even where it ignores a failure. Work that must
// run whatever happened (aborting a rebase this call started) runs inside a
// CleanupScope.
#pragma once

#include <chrono>
#include <expected>

#include "base/system_error.h"

namespace vantorel {

// Returns true when the current call must stop. Called only on a thread that runs a
// call of the core, never from a helper thread.
using WaitHook = bool (*)();

inline constexpr std::chrono::milliseconds wait_hook_interval{100};

// Installs the process-wide hook; nullptr removes it.
void set_wait_hook(WaitHook hook);

enum class CheckNow { no, yes };

// For blocking waits and process starts: runs the hook when it is due (wait_hook_interval
// passed since its last run on this thread) or when `now` says so (a system call returned
// EINTR, a process is about to start), and returns whether the current call is
// interrupted. Inside a CleanupScope it neither runs the hook nor reports an interrupt.
bool wait_interrupted(CheckNow now = CheckNow::no);

// How long a blocking wait may last before the hook is due again: the time left of the
// interval since its last run, from 1 ms to wait_hook_interval. Waits block at most this
// long between calls of wait_interrupted(), so the hook runs every interval.
std::chrono::milliseconds wait_slice();

// Whether the current call on this thread was interrupted (regardless of CleanupScope).
bool call_interrupted();

// Whether a CleanupScope is alive on this thread. Processes started then get a process
// group of their own, so that a second Ctrl-C on the terminal cannot cut the cleanup short.
bool inside_cleanup_scope();

// The error every interrupted wait and refused start returns: errno EINTR, text
// "interrupted". It converts like any system error (io error in every layer).
SystemError interrupted_error();

// Sleeps for `duration` in slices of at most wait_hook_interval, consulting the hook
// between them. Fails with interrupted_error() when the call is interrupted.
[[nodiscard]] std::expected<void, SystemError> sleep_interruptibly(std::chrono::milliseconds duration);

// One call into the core from outside: it starts not interrupted; on exit the state of
// an enclosing call is restored (a signal handler may call in while a call waits).
class CallScope {
 public:
  CallScope();
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  bool outer_interrupted_;
  int outer_cleanup_depth_;
};

// Cleanup that must run even after an interrupt: while one is alive on this thread,
// processes start and are waited for to their end, and the hook is not consulted; they run
// in a process group of their own, out of reach of Ctrl-C on the terminal. An interrupt
// that comes meanwhile is raised once the call returns. Keep what runs inside short:
// `{ CleanupScope cleanup; (void)captured(git(worktree).args({"rebase", "--abort"})); }`.
class CleanupScope {
 public:
  CleanupScope();
  ~CleanupScope();
  CleanupScope(const CleanupScope&) = delete;
  CleanupScope& operator=(const CleanupScope&) = delete;
};

}  // namespace vantorel
