#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "base/interrupt.h"
#include "base/process_tree.h"
#include "base/result.h"
#include "base/spawn.h"

extern char** environ;

namespace vantorel {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long an interrupted child gets between SIGTERM and SIGKILL.
constexpr milliseconds termination_grace{1000};
constexpr std::size_t read_buffer_size = 65536;

std::atomic<bool> exit_descriptors_enabled{true};

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

SystemError nul_in_argument() { return SystemError{"execve", EINVAL, "argument contains a NUL byte"}; }

int poll_milliseconds(Clock::duration duration) {
  return static_cast<int>(std::max<std::int64_t>(0, std::chrono::ceil<milliseconds>(duration).count()));
}

// A pipe whose ends close on exec, so that no other child inherits them.
std::expected<std::array<FileDescriptor, 2>, SystemError> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(system_error("pipe2", errno));
  return std::array<FileDescriptor, 2>{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

// Only the parent's end: the two ends are separate open files, so the child's end stays
// blocking as programs expect.
std::expected<void, SystemError> make_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return std::unexpected(system_error("fcntl", errno));
  return {};
}

// The child's end of its stream `target` as `mode` says (invalid to inherit); of a pipe,
// the parent's end goes to `parent_end`.
std::expected<FileDescriptor, SystemError> child_stream(int target, Stdio mode, FileDescriptor& parent_end) {
  switch (mode) {
    case Stdio::inherit: return FileDescriptor();
    case Stdio::null: {
      const int fd = ::open("/dev/null", (target == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
      if (fd < 0) return std::unexpected(system_error("open", errno));
      return above_standard_streams(FileDescriptor(fd));
    }
    case Stdio::pipe: {
      auto ends = make_pipe();
      if (!ends) return std::unexpected(ends.error());
      const bool child_reads = target == 0;
      parent_end = std::move((*ends)[child_reads ? 1 : 0]);
      if (auto made = make_non_blocking(parent_end.get()); !made) return std::unexpected(made.error());
      return above_standard_streams(std::move((*ends)[child_reads ? 0 : 1]));
    }
  }
  return FileDescriptor();
}

// The child's pidfd, readable once it has ended; invalid where the system has none.
FileDescriptor open_exit_descriptor(pid_t pid) {
  if (!exit_descriptors_enabled.load(std::memory_order_relaxed)) return {};
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd < 0 ? FileDescriptor() : FileDescriptor(static_cast<int>(fd));
}

ExitStatus decode_status(int status) {
  if (WIFSIGNALED(status)) return ExitStatus{0, WTERMSIG(status)};
  return ExitStatus{WEXITSTATUS(status), 0};
}

// One output pipe being read: up to `limit` bytes kept, the rest counted and dropped.
struct OutputReader {
  FileDescriptor pipe;
  std::string& kept;
  std::uint64_t& cut;
  std::size_t limit;

  bool open() const { return pipe.valid(); }

  // Reads once, what the pipe holds now (up to the buffer's size); closes the pipe at end
  // of file. Returns the number of bytes read.
  std::expected<std::size_t, SystemError> read_once(char* buffer) {
    for (;;) {
      const ssize_t got = ::read(pipe.get(), buffer, read_buffer_size);
      if (got > 0) {
        store(buffer, static_cast<std::size_t>(got));
        return static_cast<std::size_t>(got);
      }
      if (got == 0) {
        pipe.reset();
        return 0;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return 0;
      return std::unexpected(system_error("read", errno));
    }
  }

  // After the child ended: what is already in the pipe, then closes it. At most one pipe
  // capacity is read, all the child can have left there, so a background process that
  // keeps writing cannot hold the call.
  std::expected<void, SystemError> take_buffered(char* buffer) {
    if (!open()) return {};
    const std::size_t capacity = pipe_capacity(pipe.get());
    for (std::size_t taken = 0; open() && taken < capacity;) {
      const std::size_t got = VR_TRY(read_once(buffer));
      if (got == 0) break;
      taken += got;
    }
    pipe.reset();
    return {};
  }

  void store(const char* bytes, std::size_t size) {
    const std::size_t room = kept.size() < limit ? limit - kept.size() : 0;
    const std::size_t taken = std::min(room, size);
    kept.append(bytes, taken);
    cut += size - taken;
  }
};

// The child's stdin being fed: closed once everything is written or its reader is gone.
struct InputWriter {
  FileDescriptor pipe;
  std::string_view rest;

  InputWriter(FileDescriptor fd, std::string_view bytes) : pipe(std::move(fd)), rest(bytes) {
    if (rest.empty()) pipe.reset();
  }

  bool open() const { return pipe.valid(); }

  std::expected<void, SystemError> write_some() {
    auto written = write_to_pipe(pipe.get(), rest.substr(0, read_buffer_size));
    if (!written) {
      if (written.error().code != EPIPE) return std::unexpected(written.error());
      rest = {};  // the child exited or closed stdin: it does not want the rest
    } else {
      rest.remove_prefix(*written);
    }
    if (rest.empty()) pipe.reset();
    return {};
  }
};

// Reads both pipes and feeds stdin together, so that a child that fills one pipe while
// another is served never blocks; ends when all three are closed or the child has ended,
// and ends the child when it has been silent for `idle_limit` (when not zero).
std::expected<void, SystemError> drain(Child& child, std::array<OutputReader, 2>& readers, InputWriter& input,
                                       milliseconds idle_limit) {
  char buffer[read_buffer_size];
  Clock::time_point next_exit_check = Clock::now();
  Clock::time_point last_output = Clock::now();
  CheckNow now = CheckNow::no;
  for (;;) {
    if (!readers[0].open() && !readers[1].open() && !input.open()) return {};
    if (wait_interrupted(now)) {
      child.terminate_and_reap();
      return std::unexpected(interrupted_error());
    }
    if (idle_limit.count() > 0 && Clock::now() - last_output >= idle_limit) {
      child.terminate_and_reap();
      return std::unexpected(idle_error(idle_limit));
    }
    enum Role { out, err, in, exited };
    pollfd watched[4];
    Role roles[4];
    nfds_t count = 0;
    for (int i : {0, 1})
      if (readers[i].open()) watched[count] = {readers[i].pipe.get(), POLLIN, 0}, roles[count++] = i == 0 ? out : err;
    if (input.open()) watched[count] = {input.pipe.get(), POLLOUT, 0}, roles[count++] = in;
    if (child.exit_descriptor() >= 0) watched[count] = {child.exit_descriptor(), POLLIN, 0}, roles[count++] = exited;

    now = CheckNow::no;
    if (::poll(watched, count, poll_milliseconds(wait_slice())) < 0) {
      if (errno != EINTR) return std::unexpected(system_error("poll", errno));
      now = CheckNow::yes;
      continue;
    }
    bool check_exit = false;
    for (nfds_t i = 0; i < count; ++i) {
      if (watched[i].revents == 0) continue;
      switch (roles[i]) {
        case out:
        case err:
          if (VR_TRY(readers[roles[i]].read_once(buffer)) > 0) last_output = Clock::now();
          break;
        case in: VR_TRY(input.write_some()); break;
        case exited: check_exit = true; break;
      }
    }
    if (child.exit_descriptor() < 0 && Clock::now() >= next_exit_check) {
      check_exit = true;
      next_exit_check = Clock::now() + wait_hook_interval;
    }
    if (check_exit && child.ended()) {
      input.pipe.reset();
      for (OutputReader& reader : readers) VR_TRY(reader.take_buffered(buffer));
      return {};
    }
  }
}

// Variables through which git finds a repository other than the one in the working
// directory. Hooks and aliases export them (a `!vr ...` alias run in a linked worktree gets
// GIT_DIR): inherited, they would point every git the core starts at that repository,
// whatever folder it works in. The same list git clears when it works in another
// repository (`git rev-parse --local-env-vars`), less the configuration it was given.
constexpr std::string_view repository_locating_variables[] = {
    "GIT_DIR",          "GIT_WORK_TREE",        "GIT_IMPLICIT_WORK_TREE",           "GIT_INDEX_FILE",
    "GIT_COMMON_DIR",   "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_GRAFT_FILE",
    "GIT_SHALLOW_FILE", "GIT_PREFIX",           "GIT_INTERNAL_SUPER_PREFIX",        "GIT_QUARANTINE_PATH",
};

std::string_view variable_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

bool locates_a_repository(std::string_view name) {
  return std::ranges::find(repository_locating_variables, name) != std::end(repository_locating_variables);
}

// The child's environment: the caller's, without the repository-locating variables, with
// the command's own settings. `storage` keeps the added entries alive.
std::vector<char*> child_environment(const Command& command, std::vector<std::string>& storage) {
  const auto set_by_command = [&](std::string_view name) {
    return std::ranges::any_of(command.environment, [&](const auto& setting) { return setting.first == name; });
  };
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view name = variable_name(*entry);
    if (!locates_a_repository(name) && !set_by_command(name)) environment.push_back(*entry);
  }
  storage.reserve(command.environment.size());
  for (const auto& [name, value] : command.environment) {
    storage.push_back(name + "=" + value);
    environment.push_back(storage.back().data());
  }
  environment.push_back(nullptr);
  return environment;
}

// A refused command fails as the program itself refuses bad usage (exit status 128),
// saying why on stderr, without running.
CapturedOutput refused_run(const Command& command) { return CapturedOutput{{128, 0}, "", *command.refused}; }

}  // namespace

std::expected<Child, SystemError> Child::spawn(const Command& command) {
  if (command.refused) return std::unexpected(SystemError{"execve", EINVAL, *command.refused});
  if (wait_interrupted(CheckNow::yes)) return std::unexpected(interrupted_error());
  if (holds_nul(command.program) || (command.directory && holds_nul(command.directory->native())))
    return std::unexpected(nul_in_argument());
  std::vector<char*> argv;
  argv.reserve(command.arguments.size() + 2);
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& [name, value] : command.environment)
    if (holds_nul(name) || holds_nul(value) || name.find('=') != std::string::npos)
      return std::unexpected(nul_in_argument());
  for (const std::string& argument : command.arguments) {
    if (holds_nul(argument)) return std::unexpected(nul_in_argument());
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  FileDescriptor in_write, out_read, err_read;
  auto in = child_stream(0, command.input, in_write);
  if (!in) return std::unexpected(in.error());
  auto out = child_stream(1, command.output, out_read);
  if (!out) return std::unexpected(out.error());
  auto err = child_stream(2, command.error, err_read);
  if (!err) return std::unexpected(err.error());

  std::vector<std::string> added_variables;
  std::vector<char*> environment = child_environment(command, added_variables);
  const SpawnRequest request{
      .program = command.program.c_str(),
      .argv = argv.data(),
      .envp = environment.data(),
      .streams = {in->get(), out->get(), err->get()},
      .directory = command.directory ? command.directory->c_str() : nullptr,
      // Cleanup (aborting a rebase this call started) must run to its end: in a process
      // group of its own, a second Ctrl-C on the terminal does not reach it.
      .own_process_group = command.own_process_group || inside_cleanup_scope(),
      .parent_death_signal = command.parent_death_signal,
  };
  const pid_t pid = VR_TRY(spawn_process(request));
  return Child(pid, request.own_process_group, open_exit_descriptor(pid), std::move(in_write), std::move(out_read),
               std::move(err_read));
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      group_(other.group_),
      outcome_(std::exchange(other.outcome_, std::nullopt)),
      exit_fd_(std::move(other.exit_fd_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Child::~Child() { kill_and_reap(); }

bool Child::reap(int options) {
  if (outcome_) return true;
  if (pid_ <= 0) {
    outcome_ = std::unexpected(system_error("waitpid", ECHILD));
    return true;
  }
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(pid_, &status, options);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == 0) return false;  // still running (WNOHANG)
  if (reaped == pid_)
    outcome_ = decode_status(status);
  else
    outcome_ = std::unexpected(system_error("waitpid", errno));  // ECHILD: SIGCHLD ignored, reaped by the system
  exit_fd_.reset();
  return true;
}

bool Child::ended() { return reap(WNOHANG); }

// Blocks until the child may have ended or `limit` passed; true when a signal cut it short.
bool Child::pause_for_exit(Clock::duration limit) {
  pollfd exit{exit_fd_.get(), POLLIN, 0};
  const int rc = ::poll(&exit, exit_fd_.valid() ? 1 : 0, poll_milliseconds(limit));
  return rc < 0 && errno == EINTR;
}

std::expected<ExitStatus, SystemError> Child::wait() {
  // Without a pidfd, check often at first (most commands end within milliseconds).
  Clock::duration pause = exit_fd_.valid() ? Clock::duration(wait_hook_interval) : Clock::duration(milliseconds(1));
  CheckNow now = CheckNow::no;
  while (!ended()) {
    if (wait_interrupted(now)) {
      terminate_and_reap();
      return std::unexpected(interrupted_error());
    }
    now = pause_for_exit(std::min<Clock::duration>(pause, wait_slice())) ? CheckNow::yes : CheckNow::no;
    pause = std::min<Clock::duration>(pause * 2, wait_hook_interval);
  }
  // A Ctrl-C on the terminal reaches the child too and may end it before the hook ran:
  // the call is interrupted all the same.
  if (outcome_->has_value() && wait_interrupted(CheckNow::yes)) return std::unexpected(interrupted_error());
  return *outcome_;
}

void Child::signal(int number, const std::vector<ProcessIdentity>& started) {
  // A child that leads its own group takes what it started with it (an agent's shells),
  // also what left the group for a session of its own.
  ::kill(group_ ? -pid_ : pid_, number);
  signal_each(started, number);
}

void Child::kill_and_reap() {
  if (outcome_ || pid_ <= 0) return;
  signal(SIGKILL, group_ ? descendants_of(pid_) : std::vector<ProcessIdentity>{});
  reap(0);
}

void Child::terminate_and_reap() {
  if (ended()) return;
  // Listed first: once the child is gone, what it started belongs to nobody.
  const std::vector<ProcessIdentity> started = group_ ? descendants_of(pid_) : std::vector<ProcessIdentity>{};
  signal(SIGTERM, started);
  const Clock::time_point deadline = Clock::now() + termination_grace;
  Clock::duration pause = milliseconds(1);
  while (!ended()) {
    const Clock::time_point current = Clock::now();
    if (current >= deadline) break;
    (void)pause_for_exit(std::min<Clock::duration>(pause, deadline - current));
    pause = std::min<Clock::duration>(pause * 2, milliseconds(50));
  }
  // What is left of it (the child itself, or what it started and did not end) is killed.
  if (group_) ::kill(-pid_, SIGKILL);
  signal_each(started, SIGKILL);
  if (!outcome_) {
    ::kill(pid_, SIGKILL);
    reap(0);
  }
}

std::expected<CapturedOutput, SystemError> run_captured_process(Command command, const CaptureOptions& options) {
  if (command.refused) return refused_run(command);
  command.output = Stdio::pipe;
  command.error = Stdio::pipe;
  if (!options.input.empty()) command.input = Stdio::pipe;
  auto child = Child::spawn(command);
  if (!child) return std::unexpected(child.error());
  CapturedOutput captured;
  std::array<OutputReader, 2> readers{
      OutputReader{child->take_stdout(), captured.stdout_bytes, captured.stdout_cut, options.keep_limit},
      OutputReader{child->take_stderr(), captured.stderr_bytes, captured.stderr_cut, options.keep_limit}};
  InputWriter input(child->take_stdin(), options.input);
  VR_TRY(
      drain(*child, readers, input, options.idle_limit));  // on failure the child is killed and reaped on the way out
  captured.status = VR_TRY(child->wait());
  return captured;
}

std::expected<ExitStatus, SystemError> run_process(const Command& command) {
  if (command.refused) return refused_run(command).status;
  VR_ASSERT(command.input != Stdio::pipe && command.output != Stdio::pipe &&
            command.error != Stdio::pipe);  // nobody would serve them
  auto child = Child::spawn(command);
  if (!child) return std::unexpected(child.error());
  return child->wait();
}

std::expected<std::size_t, SystemError> write_to_pipe(int fd, std::string_view bytes) {
  // SIGPIPE is blocked for the write and a SIGPIPE it raised is taken back, so that a
  // reader that is gone is an EPIPE error whatever the program's disposition.
  sigset_t sigpipe, previous_mask, pending_before;
  sigemptyset(&sigpipe);
  sigaddset(&sigpipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &sigpipe, &previous_mask);
  sigpending(&pending_before);
  ssize_t written;
  do {
    written = ::write(fd, bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  const int error = errno;
  if (written < 0 && error == EPIPE && !sigismember(&pending_before, SIGPIPE)) {
    const timespec no_wait{0, 0};
    (void)sigtimedwait(&sigpipe, nullptr, &no_wait);
  }
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  if (written >= 0) return static_cast<std::size_t>(written);
  if (error == EAGAIN) return 0;
  return std::unexpected(system_error("write", error));
}

SystemError idle_error(milliseconds limit) {
  return SystemError{"", ETIMEDOUT, "wrote nothing for " + std::to_string(limit.count()) + " ms; ended"};
}

bool is_idle_error(const SystemError& error) { return error.call.empty() && error.code == ETIMEDOUT; }

std::size_t pipe_capacity(int fd) {
  const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  return capacity > 4096 ? static_cast<std::size_t>(capacity) : 4096;
}

void use_exit_descriptors_for_testing(bool enabled) { exit_descriptors_enabled.store(enabled); }

}  // namespace vantorel
