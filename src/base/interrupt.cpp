/*
 * Keeps the interrupt state of core calls: one process-wide hook pointer, plus per-thread flags
 * for a sticky interrupt, cleanup nesting and the hook's last run. wait_interrupted rate-limits
 * the hook and latches its answer, wait_slice tells waits how long to block, CallScope isolates a
 * nested call and CleanupScope suspends interrupts.
 */
#include "base/interrupt.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace vantorel {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<WaitHook> installed_hook{nullptr};

// Per thread: a call belongs to the thread that made it.
thread_local bool interrupted = false;
thread_local int cleanup_depth = 0;
thread_local Clock::time_point last_hook_run{};

}  // namespace

void set_wait_hook(WaitHook hook) { installed_hook.store(hook, std::memory_order_release); }

bool wait_interrupted(CheckNow now) {
  if (cleanup_depth > 0) return false;
  if (interrupted) return true;
  const WaitHook hook = installed_hook.load(std::memory_order_acquire);
  if (hook == nullptr) return false;
  const Clock::time_point current = Clock::now();
  // Rate limit: with the hook last run 30 ms ago and no EINTR, the hook is skipped and false
  // returned, as an earlier positive answer was already caught above.
  if (now == CheckNow::no && current - last_hook_run < wait_hook_interval) return false;
  last_hook_run = current;
  if (hook()) interrupted = true;
  return interrupted;
}

std::chrono::milliseconds wait_slice() {
  if (cleanup_depth > 0 || interrupted || installed_hook.load(std::memory_order_acquire) == nullptr)
    return wait_hook_interval;
  // Example: hook last run 30 ms ago gives 70 ms; never run (time point zero) gives a negative
  // value, clamped to 1 ms so the next wait checks at once.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(last_hook_run + wait_hook_interval - Clock::now());
  return std::clamp(left, std::chrono::milliseconds(1), wait_hook_interval);
}

bool call_interrupted() { return interrupted; }

bool inside_cleanup_scope() { return cleanup_depth > 0; }

SystemError interrupted_error() { return SystemError{"", EINTR, "interrupted"}; }

std::expected<void, SystemError> sleep_interruptibly(std::chrono::milliseconds duration) {
  const Clock::time_point end = Clock::now() + duration;
  CheckNow now = CheckNow::no;
  for (;;) {
    if (wait_interrupted(now)) return std::unexpected(interrupted_error());
    const Clock::time_point current = Clock::now();
    if (current >= end) return {};
    const auto slice = std::min<Clock::duration>(end - current, wait_slice());
    const int milliseconds = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count());
    // poll without descriptors: a sleep that a signal cuts short (EINTR), so it is seen at once.
    now = ::poll(nullptr, 0, milliseconds) < 0 && errno == EINTR ? CheckNow::yes : CheckNow::no;
  }
}

// Saves the enclosing call's state and starts clean, so an outer interrupt does not leak in and an
// outer cleanup depth does not silence this call's hook.
CallScope::CallScope() : outer_interrupted_(interrupted), outer_cleanup_depth_(cleanup_depth) {
  interrupted = false;
  cleanup_depth = 0;
}

CallScope::~CallScope() {
  interrupted = outer_interrupted_;
  cleanup_depth = outer_cleanup_depth_;
}

// A counter rather than a flag, so nested scopes stop suppressing interrupts only when the
// outermost one is destroyed.
CleanupScope::CleanupScope() { ++cleanup_depth; }
CleanupScope::~CleanupScope() { --cleanup_depth; }

}  // namespace vantorel
