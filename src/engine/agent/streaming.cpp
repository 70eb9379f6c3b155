#include "engine/agent/streaming.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <system_error>
#include <thread>
#include <vector>

#include "base/events.h"
#include "base/interrupt.h"
#include "base/log.h"
#include "engine/agent/idle_timeout.h"
#include "engine/agent/line_channel.h"
#include "engine/agent/output_limit.h"
#include "engine/agent/output_lines.h"

namespace vantorel::engine {
namespace {

constexpr std::string_view target = events::agent_target;
// A pipe's default capacity: one read takes what a writer could leave (8 KiB reads cost a
// wakeup and a chunk per 8 KiB, and fell far behind `cat`).
constexpr std::size_t reader_buffer_size = 65536;
constexpr std::size_t channel_budget = std::size_t{4} << 20;
constexpr std::size_t prompt_write_size = 65536;

using Clock = std::chrono::steady_clock;

// Tells the helper threads to finish: the child has ended, or the run is given up.
class StopSignal {
 public:
  StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  void trigger() const {
    const std::uint64_t one = 1;
    (void)!::write(fd_.get(), &one, sizeof one);
  }

 private:
  FileDescriptor fd_;
};

// The first failure of a helper thread, for the calling thread to report.
using HelperFailure = std::atomic<const char*>;

void note_failure(HelperFailure& failure, const char* text) {
  const char* none = nullptr;
  failure.compare_exchange_strong(none, text);
}

// Reads one output pipe until end of file, or, once stopped, until what the pipe holds is
// taken, sending what the splitter makes ready. Nothing escapes: a failure (memory) is
// noted for the calling thread, which ends the run.
void read_stream(FileDescriptor pipe, Stream stream, LineChannel& channel, int stop_fd,
                 HelperFailure& failure) noexcept {
  try {
    LineSplitter splitter;
    std::string ready = channel.buffer();
    bool stopping = false;
    std::size_t stop_budget = 0;  // once stopping: at most a pipe's capacity is still taken
    for (;;) {
      const ssize_t got = splitter.read_from(pipe.get(), reader_buffer_size, ready);
      if (got > 0) {
        if (!ready.empty()) {
          channel.send(OutputChunk{stream, std::move(ready)});
          ready = channel.buffer();
        }
        if (stopping && (stop_budget -= std::min(stop_budget, static_cast<std::size_t>(got))) == 0) break;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got == 0 || errno != EAGAIN || stopping) break;  // end of file, a read error, or drained
      pollfd watched[2] = {{pipe.get(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (::poll(watched, 2, -1) < 0 && errno != EINTR) break;
      if (watched[1].revents != 0) {
        stopping = true;
        stop_budget = pipe_capacity(pipe.get());
      }
    }
    splitter.finish(ready);
    if (!ready.empty()) channel.send(OutputChunk{stream, std::move(ready)});
  } catch (const std::bad_alloc&) {
    note_failure(failure, "out of memory reading agent output");
  } catch (...) {
    note_failure(failure, "reading agent output failed");
  }
  channel.close_sender();
}

// Writes the prompt to the child's stdin, then closes it. A child that exits or closes
// stdin first simply does not get the rest.
void feed_prompt(FileDescriptor pipe, std::string_view prompt, int stop_fd) noexcept {
  while (!prompt.empty()) {
    auto written = write_to_pipe(pipe.get(), prompt.substr(0, prompt_write_size));
    if (!written) return;
    prompt.remove_prefix(*written);
    if (*written > 0) continue;
    pollfd watched[2] = {{pipe.get(), POLLOUT, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0 && errno != EINTR) return;
    if (watched[1].revents != 0) return;
  }
}

// The helper threads of one run, stopped and joined on every path. They block every
// signal, so that signals reach the calling thread, whose waits consult the wait hook.
class HelperThreads {
 public:
  HelperThreads(LineChannel& channel, const StopSignal& stop) : channel_(channel), stop_(stop) {}
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;
  ~HelperThreads() { stop_and_join(); }

  // Throws std::system_error when the thread cannot be started.
  template <class Function>
  void start(Function function) {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    struct RestoreMask {
      sigset_t mask;
      ~RestoreMask() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{previous};
    threads_.emplace_back(std::move(function));
  }

  void stop_and_join() {
    stop_.trigger();
    channel_.close_receiver();
    for (std::thread& thread : threads_)
      if (thread.joinable()) thread.join();
  }

 private:
  LineChannel& channel_;
  const StopSignal& stop_;
  std::vector<std::thread> threads_;
};

// Shows `text` on `fd`. A terminal that is gone must not stop the run; a signal during a
// blocked write lets the wait hook decide.
void show(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) {
      if (wait_interrupted(CheckNow::yes)) return;
      continue;
    }
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

EngineError helper_thread_failure() { return EngineError(EngineError::Kind::io, "failed to spawn thread"); }

std::expected<AgentRunResult, EngineError> stream_child(const Command& command, std::string_view stdin_prompt,
                                                        StreamTo to, std::chrono::seconds idle_timeout) {
  const StopSignal stop;
  if (!stop.valid()) return std::unexpected(EngineError(system_error("eventfd", errno)));
  const Clock::time_point started = Clock::now();
  auto child = Child::spawn(command);
  if (!child) return std::unexpected(EngineError(child.error()));
  VR_LOG(target, log::Level::debug, "agent spawned", log::elapsed_ms_since(started));

  LineChannel channel(2, channel_budget);
  HelperFailure failure{nullptr};
  HelperThreads helpers(channel, stop);  // joined before `child` is dropped (and killed if running)
  try {
    helpers.start([&, pipe = child->take_stdout()]() mutable {
      read_stream(std::move(pipe), Stream::out, channel, stop.fd(), failure);
    });
    helpers.start([&, pipe = child->take_stderr()]() mutable {
      read_stream(std::move(pipe), Stream::err, channel, stop.fd(), failure);
    });
    if (FileDescriptor input = child->take_stdin(); input.valid())
      helpers.start([&, pipe = std::move(input)]() mutable { feed_prompt(std::move(pipe), stdin_prompt, stop.fd()); });
  } catch (const std::system_error&) {
    child->kill_and_reap();  // a started reader sees end of file
    return std::unexpected(helper_thread_failure());
  }

  AgentRunResult result;
  KeptOutput kept_out(result.stdout_text);
  KeptOutput kept_err(result.stderr_text);
  bool first = true;
  bool child_ended = false;
  Clock::time_point next_exit_check = Clock::now() + wait_hook_interval;
  Clock::time_point last_output = Clock::now();
  for (;;) {
    LineChannel::Received received = channel.receive_for(wait_slice());
    if (received.chunk) {
      last_output = Clock::now();
      if (first) {
        VR_LOG(target, log::Level::info, "agent produced first output", log::elapsed_ms_since(started));
        first = false;
      }
      const bool is_out = received.chunk->stream == Stream::out;
      if (to == StreamTo::terminal)
        show(is_out ? STDOUT_FILENO : STDERR_FILENO, received.chunk->text);
      else
        VR_EVENT(events::agent_output, std::string(is_out ? "stdout" : "stderr"), received.chunk->text);
      (is_out ? kept_out : kept_err).add(received.chunk->text);
      channel.give_back(std::move(received.chunk->text));
    }
    if (const char* failed = failure.load()) {
      child->kill_and_reap();
      return std::unexpected(EngineError(EngineError::Kind::io, failed));
    }
    if (received.closed) break;
    if (wait_interrupted()) {
      child->terminate_and_reap();
      return std::unexpected(EngineError(interrupted_error()));
    }
    if (idle_timeout.count() > 0 && !child_ended && Clock::now() - last_output >= idle_timeout) {
      child->terminate_and_reap();
      return std::unexpected(ended_for_silence(command.program, idle_timeout));
    }
    // The child has ended but something it started still holds the pipes: take what is
    // there and finish instead of waiting for that stranger.
    if (!child_ended && Clock::now() >= next_exit_check) {
      next_exit_check = Clock::now() + wait_hook_interval;
      if (child->ended()) {
        child_ended = true;
        stop.trigger();
      }
    }
  }
  auto status = child->wait();
  helpers.stop_and_join();
  if (!status) return std::unexpected(EngineError(status.error()));
  VR_LOG(target, log::Level::debug, "agent streaming completed", log::elapsed_ms_since(started));
  kept_out.finish();
  kept_err.finish();
  result.exit_code = status->code_or_one();
  return result;
}

}  // namespace

std::expected<AgentRunResult, EngineError> run_streaming(Command command, std::string_view stdin_prompt, StreamTo to,
                                                         std::chrono::seconds idle_timeout) {
  // The caller's stdin is not the agent's: codex (and gemini) read a piped stdin to its end
  // and add it to the prompt, so an open pipe would hold the run for ever.
  command.input = stdin_prompt.empty() ? Stdio::null : Stdio::pipe;
  try {
    return stream_child(command, stdin_prompt, to, idle_timeout);
  } catch (const std::bad_alloc&) {
    // Everything the run started is ended on the way out: threads joined, child reaped.
    return std::unexpected(EngineError(EngineError::Kind::io, "out of memory reading agent output"));
  }
}

}  // namespace vantorel::engine
