/*
 * Wraps POSIX calls for reading, writing and inspecting files, returning failures as SystemError
 * values. Each function here that hands a path to the kernel first rejects an embedded NUL.
 * read_with_limit backs all three readers: it opens without blocking, checks the file's type and
 * size, then reads until end of file while enforcing the limit. write_file_atomically fills a
 * temporary file named for this process beside the target and renames it over the target; the path
 * and name helpers at the end work on text alone.
 */
#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "base/file_descriptor.h"
#include "base/text.h"

namespace vantorel {
namespace {

bool holds_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

std::expected<std::string, SystemError> read_with_limit(const std::filesystem::path& path, std::uint64_t limit) {
  // A NUL would silently cut the path short at the system call.
  if (holds_nul(path)) return std::unexpected(SystemError{"open", EINVAL, "path contains a NUL byte"});
  // O_NONBLOCK keeps open() of a FIFO from waiting for a writer; regular files ignore it.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return std::unexpected(system_error("open", errno));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return std::unexpected(system_error("fstat", errno));
  // open() succeeds on a directory, so it is reported here with EISDIR.
  if (S_ISDIR(status.st_mode)) return std::unexpected(system_error("read", EISDIR));
  // FIFOs, sockets and devices stop here, so only a regular file is ever read.
  if (!S_ISREG(status.st_mode)) return std::unexpected(plain_error("not a regular file"));
  // The size reported now is only a first check; the loop checks the bytes actually read again.
  if (static_cast<std::uint64_t>(status.st_size) > limit)
    return std::unexpected(SystemError{
        "read", EFBIG,
        "file too large (" + std::to_string(status.st_size) + " bytes, limit " + std::to_string(limit) + ")"});
  // Read straight into the string (no zero fill first); the file may change while it is
  // read, so keep going until end of file.
  std::string content;
  std::size_t filled = 0;
  // One byte beyond the reported size lets an unchanged file reach end of file in the first pass:
  // a 10-byte file fills 10 of 11 bytes, and the next read returns 0.
  std::size_t capacity = static_cast<std::size_t>(status.st_size) + 1;
  for (;;) {
    int error = 0;
    bool finished = false;
    // resize_and_overwrite keeps the bytes already in the string and trims it to the returned
    // count, so filled carries over from pass to pass.
    content.resize_and_overwrite(capacity, [&](char* data, std::size_t size) {
      while (filled < size) {
        const ssize_t got = ::read(file.get(), data + filled, size - filled);
        // An interrupted read is retried, counting as neither end nor error.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        // Zero bytes means end of file; an error also ends the pass, and its code is reported once
        // the string is trimmed.
        if (got <= 0) {
          finished = true;
          break;
        }
        filled += static_cast<std::size_t>(got);
      }
      return filled;
    });
    if (error != 0) return std::unexpected(system_error("read", error));
    // Checked after each pass, so a file that grows past the limit while it is read fails even
    // though its first size passed.
    if (filled > limit) return std::unexpected(SystemError{"read", EFBIG, "file too large"});
    if (finished) break;
    // A full buffer without end of file means the file grew; doubling keeps the number of passes
    // logarithmic in its final size.
    capacity *= 2;
  }
  return content;
}

}  // namespace

std::expected<std::string, SystemError> read_file(const std::filesystem::path& path) {
  // With UINT64_MAX as the limit, neither size check can fail.
  return read_with_limit(path, UINT64_MAX);
}

std::expected<std::string, SystemError> read_file_limited(const std::filesystem::path& path, std::uint64_t limit) {
  return read_with_limit(path, limit);
}

std::expected<std::string, SystemError> read_text_file(const std::filesystem::path& path) {
  auto content = read_file(path);
  // Only a successful read is checked; a failed one passes its error through.
  if (content && !is_valid_utf8(*content)) return std::unexpected(plain_error("stream did not contain valid UTF-8"));
  return content;
}

std::expected<void, SystemError> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  if (holds_nul(path)) return std::unexpected(SystemError{"open", EINVAL, "path contains a NUL byte"});
  std::error_code made;
  std::filesystem::create_directories(path.parent_path(), made);
  if (made) return std::unexpected(system_error("mkdir", made.value()));
  // A name of this process's own, so that two writers never share a temporary file.
  const std::filesystem::path temporary = path.native() + ".tmp." + std::to_string(::getpid());
  // O_NOFOLLOW refuses a symbolic link at the temporary name, and O_TRUNC clears content left at
  // that name before.
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file.valid()) return std::unexpected(system_error("open", errno));
  // Every failure after the open removes the temporary file before returning.
  auto fail = [&](const char* call, int code) {
    ::unlink(temporary.c_str());
    return std::unexpected(system_error(call, code));
  };
  // write may take fewer bytes than offered, so the rest is sent again until none remains.
  for (std::string_view rest = bytes; !rest.empty();) {
    const ssize_t written = ::write(file.get(), rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail("write", errno);
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  // Flushing before the rename puts the new content on disk before the name points at it.
  if (::fsync(file.get()) != 0) return fail("fsync", errno);
  // The descriptor is taken from its holder and closed here so that a close error can be reported.
  if (::close(file.release()) != 0) return fail("close", errno);
  // The temporary file sits beside the target, so the rename stays within one file system.
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail("rename", errno);
  return {};
}

bool path_exists(const std::filesystem::path& path) {
  struct stat status {};
  return !holds_nul(path) && ::stat(path.c_str(), &status) == 0;
}

bool directory_exists(const std::filesystem::path& path) {
  struct stat status {};
  return !holds_nul(path) && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool regular_file_exists(const std::filesystem::path& path) {
  struct stat status {};
  return !holds_nul(path) && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A plain text join: below("a", "/b") gives "a//b", where path joining would give "/b".
std::filesystem::path below(const std::filesystem::path& root, std::string_view relative) {
  if (root.empty()) return std::filesystem::path(relative);
  std::string joined = root.native();
  if (!joined.ends_with('/')) joined += '/';
  joined += relative;
  return joined;
}

std::expected<std::vector<DirectoryEntry>, SystemError> list_directory(const std::filesystem::path& directory) {
  if (holds_nul(directory)) return std::unexpected(SystemError{"opendir", EINVAL, "path contains a NUL byte"});
  // An empty directory lists the working directory, yet entry paths stay bare, since below()
  // returns the name alone for an empty root.
  DIR* handle = ::opendir(directory.empty() ? "." : directory.c_str());
  if (handle == nullptr) return std::unexpected(system_error("opendir", errno));
  std::vector<DirectoryEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure, so errno is cleared first to tell them
    // apart.
    errno = 0;
    const dirent* entry = ::readdir(handle);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back(DirectoryEntry{std::string(name), below(directory, name)});
  }
  // errno is saved before closedir, which may change it.
  const int error = errno;
  ::closedir(handle);
  if (error != 0) return std::unexpected(system_error("readdir", error));
  return entries;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes or a failure other than EINTR ends the loop, dropping the rest.
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  // The root is kept as its own component, since splitting drops the empty text before the first
  // '/'.
  if (path.starts_with('/')) parts.emplace_back("/");
  for (std::string_view rest = path; !rest.empty();) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    // Empty parts (from "//" or a trailing '/') never count, and "." counts only while nothing
    // precedes it; for "/." the "/" is already there, so the "." is dropped.
    if (!part.empty() && (part != "." || parts.empty())) parts.push_back(part);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return parts;
}

std::string_view extension_of(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  // A dot at position 0 starts a hidden name, not an extension, and ".." is excluded by name; "a."
  // gives an empty extension.
  if (dot == std::string_view::npos || dot == 0 || file_name == "..") return {};
  return file_name.substr(dot + 1);
}

std::string_view stem_of(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  // The same cases as extension_of, so the stem and the extension split a name at the same dot.
  if (dot == std::string_view::npos || dot == 0 || file_name == "..") return file_name;
  return file_name.substr(0, dot);
}

}  // namespace vantorel
