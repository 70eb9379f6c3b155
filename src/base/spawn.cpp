#include "base/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_descriptor.h"

namespace vantorel {
namespace {

// Where execvp would look for `program`: itself when it names a path, else each folder of
// PATH ("/bin:/usr/bin" when unset; an empty entry is the working directory).
std::vector<std::string> candidates(std::string_view program) {
  if (program.find('/') != std::string_view::npos) return {std::string(program)};
  const char* variable = std::getenv("PATH");
  const std::string_view path = variable != nullptr ? variable : "/bin:/usr/bin";
  std::vector<std::string> found;
  for (std::size_t start = 0;;) {
    const std::size_t end = path.find(':', start);
    const std::string_view folder = path.substr(start, end == std::string_view::npos ? end : end - start);
    found.push_back((folder.empty() ? std::string(".") : std::string(folder)) + "/" + std::string(program));
    if (end == std::string_view::npos) return found;
    start = end + 1;
  }
}

// Closes every descriptor from `first` on, but `keep`.
void close_from(int first, int keep) {
  if (keep > first) (void)::syscall(SYS_close_range, first, keep - 1, 0);
  (void)::syscall(SYS_close_range, keep + 1 > first ? keep + 1 : first, ~0U, 0);
}

// The child between vfork and execve: it shares the parent's memory, so it only makes
// system calls, and reports a failure as an errno on `error_fd` (closed by execve).
[[noreturn]] void become(const SpawnRequest& request, const char* const* paths, int error_fd, pid_t parent) {
  int failure = 0;
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number)
    if (number != SIGKILL && number != SIGSTOP) (void)::sigaction(number, &default_action, nullptr);
  if (request.own_process_group && ::setpgid(0, 0) != 0) failure = errno;
  if (failure == 0 && request.parent_death_signal != 0) {
    if (::prctl(PR_SET_PDEATHSIG, request.parent_death_signal) != 0) failure = errno;
    if (failure == 0 && ::getppid() != parent) ::_exit(128 + request.parent_death_signal);  // died meanwhile
  }
  for (int target = 0; failure == 0 && target < 3; ++target)
    if (request.streams[target] >= 0 && ::dup2(request.streams[target], target) < 0) failure = errno;
  if (failure == 0 && request.directory != nullptr && ::chdir(request.directory) != 0) failure = errno;
  if (failure == 0) {
    close_from(3, error_fd);
    sigset_t none;
    sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
    // As execvp: a candidate that is missing or not permitted lets the search go on; the
    // first other error ends it.
    bool denied = false;
    failure = ENOENT;
    for (const char* const* path = paths; *path != nullptr; ++path) {
      ::execve(*path, request.argv, request.envp);
      if (errno == EACCES) {
        denied = true;
      } else if (errno != ENOENT && errno != ENOTDIR && errno != ESTALE && errno != ENODEV && errno != ETIMEDOUT) {
        failure = errno;
        break;
      }
    }
    if (failure == ENOENT && denied) failure = EACCES;
  }
  while (::write(error_fd, &failure, sizeof failure) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

}  // namespace

std::expected<FileDescriptor, SystemError> above_standard_streams(FileDescriptor fd) {
  if (!fd.valid() || fd.get() >= 3) return fd;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return std::unexpected(system_error("fcntl", errno));
  return FileDescriptor(moved);
}

std::expected<pid_t, SystemError> spawn_process(const SpawnRequest& request) {
  const std::vector<std::string> found = candidates(request.program);
  std::vector<const char*> paths;
  for (const std::string& path : found) paths.push_back(path.c_str());
  paths.push_back(nullptr);

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(system_error("pipe2", errno));
  FileDescriptor error_read(ends[0]);
  auto error_write = above_standard_streams(FileDescriptor(ends[1]));
  if (!error_write) return std::unexpected(error_write.error());

  // No handler of this process may run in the child while it shares its memory.
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t parent = ::getpid();
  const pid_t pid = ::vfork();
  if (pid == 0) become(request, paths.data(), error_write->get(), parent);
  const int vfork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return std::unexpected(system_error("vfork", vfork_error));

  error_write->reset();
  int failure = 0;
  ssize_t got;
  do {
    got = ::read(error_read.get(), &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof failure)) return pid;  // execve closed the pipe: running
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return std::unexpected(system_error("execve", failure));
}

}  // namespace vantorel
