#include "base/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_descriptor.h"
#include "base/text.h"

namespace vantorel {
namespace {

bool holds_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

std::expected<std::string, SystemError> read_with_limit(const std::filesystem::path& path,
                                                        std::uint64_t limit) {
  // A NUL would silently cut the path short at the system call.
  if (holds_nul(path)) return std::unexpected(SystemError{"open", EINVAL, "path contains a NUL byte"});
  // O_NONBLOCK keeps open() of a FIFO from waiting for a writer; regular files ignore it.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return std::unexpected(system_error("open", errno));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return std::unexpected(system_error("fstat", errno));
  if (S_ISDIR(status.st_mode)) return std::unexpected(system_error("read", EISDIR));
  if (!S_ISREG(status.st_mode)) return std::unexpected(plain_error("not a regular file"));
  if (static_cast<std::uint64_t>(status.st_size) > limit)
    return std::unexpected(plain_error("file too large (" + std::to_string(status.st_size) +
                                       " bytes, limit " + std::to_string(limit) + ")"));
  std::string content;
  content.resize(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    // The file may change while it is read: keep going until end of file.
    if (filled == content.size()) content.resize(content.size() * 2);
    const ssize_t got = ::read(file.get(), content.data() + filled, content.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error("read", errno));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    if (filled > limit) return std::unexpected(plain_error("file too large"));
  }
  content.resize(filled);
  return content;
}

}  // namespace

std::expected<std::string, SystemError> read_file(const std::filesystem::path& path) {
  return read_with_limit(path, UINT64_MAX);
}

std::expected<std::string, SystemError> read_file_limited(const std::filesystem::path& path,
                                                          std::uint64_t limit) {
  return read_with_limit(path, limit);
}

std::expected<std::string, SystemError> read_text_file(const std::filesystem::path& path) {
  auto content = read_file(path);
  if (content && !is_valid_utf8(*content))
    return std::unexpected(plain_error("stream did not contain valid UTF-8"));
  return content;
}

bool path_exists(const std::filesystem::path& path) {
  struct stat status {};
  return !holds_nul(path) && ::stat(path.c_str(), &status) == 0;
}

bool is_directory(const std::filesystem::path& path) {
  struct stat status {};
  return !holds_nul(path) && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_regular_file(const std::filesystem::path& path) {
  struct stat status {};
  return !holds_nul(path) && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace vantorel
