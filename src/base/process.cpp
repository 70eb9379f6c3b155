#include "base/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <string_view>

#include "base/result.h"

extern char** environ;

namespace vantorel {
namespace {

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

SystemError nul_in_argument() { return SystemError{"posix_spawnp", EINVAL, "argument contains a NUL byte"}; }

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// A pipe whose ends close on exec, so that no other child inherits them.
std::expected<std::array<FileDescriptor, 2>, SystemError> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(system_error("pipe2", errno));
  return std::array<FileDescriptor, 2>{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

// Connects the child's descriptor `target` as `mode` says; a pipe's read end is stored in
// `parent_end`, its write end in `child_end` (closed by the caller after the spawn).
std::expected<void, SystemError> connect(SpawnSetup& setup, int target, Stdio mode, FileDescriptor& parent_end,
                                         FileDescriptor& child_end) {
  switch (mode) {
    case Stdio::inherit:
      return {};
    case Stdio::null:
      if (int rc = posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null",
                                                    target == 0 ? O_RDONLY : O_WRONLY, 0))
        return std::unexpected(system_error("posix_spawn_file_actions_addopen", rc));
      return {};
    case Stdio::pipe: {
      auto ends = make_pipe();
      if (!ends) return std::unexpected(ends.error());
      const bool child_reads = target == 0;
      parent_end = std::move((*ends)[child_reads ? 1 : 0]);
      child_end = std::move((*ends)[child_reads ? 0 : 1]);
      if (int rc = posix_spawn_file_actions_adddup2(&setup.actions, child_end.get(), target))
        return std::unexpected(system_error("posix_spawn_file_actions_adddup2", rc));
      return {};
    }
  }
  return {};
}

ExitStatus decode_status(int status) {
  if (WIFSIGNALED(status)) return ExitStatus{0, WTERMSIG(status)};
  return ExitStatus{WEXITSTATUS(status), 0};
}

// Reads both pipes to their end together: a child that fills one pipe while the other is
// being read must never block.
std::expected<void, SystemError> drain(FileDescriptor& out, FileDescriptor& err, std::string& out_bytes,
                                       std::string& err_bytes) {
  char buffer[65536];
  while (out.valid() || err.valid()) {
    pollfd watched[2];
    FileDescriptor* sources[2];
    std::string* sinks[2];
    nfds_t count = 0;
    if (out.valid()) watched[count] = {out.get(), POLLIN, 0}, sources[count] = &out, sinks[count++] = &out_bytes;
    if (err.valid()) watched[count] = {err.get(), POLLIN, 0}, sources[count] = &err, sinks[count++] = &err_bytes;
    if (::poll(watched, count, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error("poll", errno));
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (watched[i].revents == 0) continue;
      const ssize_t got = ::read(watched[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0) {
        sources[i]->reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        return std::unexpected(system_error("read", errno));
      }
    }
  }
  return {};
}

// A refused command fails as the program itself refuses bad usage (exit status 128),
// saying why on stderr, without running.
CapturedOutput refused_run(const Command& command) { return CapturedOutput{{128, 0}, "", *command.refused}; }

}  // namespace

std::expected<Child, SystemError> Child::spawn(const Command& command) {
  if (command.refused) return std::unexpected(SystemError{"posix_spawnp", EINVAL, *command.refused});
  if (holds_nul(command.program) || (command.directory && holds_nul(command.directory->native())))
    return std::unexpected(nul_in_argument());
  std::vector<char*> argv;
  argv.reserve(command.arguments.size() + 2);
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& argument : command.arguments) {
    if (holds_nul(argument)) return std::unexpected(nul_in_argument());
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  SpawnSetup setup;
  FileDescriptor unused, child_stdin, out_read, out_write, err_read, err_write;
  if (auto r = connect(setup, 0, command.input, unused, child_stdin); !r) return std::unexpected(r.error());
  if (auto r = connect(setup, 1, command.output, out_read, out_write); !r) return std::unexpected(r.error());
  if (auto r = connect(setup, 2, command.error, err_read, err_write); !r) return std::unexpected(r.error());
  if (command.directory) {
    if (int rc = posix_spawn_file_actions_addchdir_np(&setup.actions, command.directory->c_str()))
      return std::unexpected(system_error("posix_spawn_file_actions_addchdir_np", rc));
  }
  // Like subprocess's close_fds: the child sees only its three standard streams.
  if (int rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3))
    return std::unexpected(system_error("posix_spawn_file_actions_addclosefrom_np", rc));

  // The interpreter ignores SIGPIPE and may block signals; the child starts clean.
  sigset_t all_signals, no_signals;
  sigfillset(&all_signals);
  sigemptyset(&no_signals);
  posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);
  posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  if (int rc = posix_spawnp(&pid, command.program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ))
    return std::unexpected(system_error("posix_spawnp", rc));
  return Child(pid, std::move(out_read), std::move(err_read));
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), stdout_(std::move(other.stdout_)), stderr_(std::move(other.stderr_)) {}

Child::~Child() { kill_and_reap(); }

std::expected<ExitStatus, SystemError> Child::wait() {
  if (pid_ <= 0) return std::unexpected(system_error("waitpid", ECHILD));
  int status = 0;
  for (;;) {
    const pid_t reaped = ::waitpid(pid_, &status, 0);
    if (reaped == pid_) break;
    if (reaped < 0 && errno == EINTR) continue;
    return std::unexpected(system_error("waitpid", errno));
  }
  pid_ = -1;
  return decode_status(status);
}

void Child::kill_and_reap() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::expected<CapturedOutput, SystemError> run_captured_process(Command command) {
  if (command.refused) return refused_run(command);
  command.output = Stdio::pipe;
  command.error = Stdio::pipe;
  auto child = Child::spawn(command);
  if (!child) return std::unexpected(child.error());
  FileDescriptor out = child->take_stdout();
  FileDescriptor err = child->take_stderr();
  CapturedOutput captured;
  if (auto drained = drain(out, err, captured.stdout_bytes, captured.stderr_bytes); !drained)
    return std::unexpected(drained.error());  // the child is killed and reaped on the way out
  auto status = child->wait();
  if (!status) return std::unexpected(status.error());
  captured.status = *status;
  return captured;
}

std::expected<ExitStatus, SystemError> run_process(const Command& command) {
  if (command.refused) return refused_run(command).status;
  VR_ASSERT(command.output != Stdio::pipe && command.error != Stdio::pipe);  // nobody would read them
  auto child = Child::spawn(command);
  if (!child) return std::unexpected(child.error());
  return child->wait();
}

}  // namespace vantorel
