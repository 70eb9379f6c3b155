// File system helpers. Paths are byte strings; nothing here follows the caller's
// working directory beyond what the kernel does for relative paths.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/system_error.h"

namespace vantorel {

// The whole file as bytes. Fails with the system's error (a directory gives "Is a
// directory"), and refuses anything that is not a regular file so that a FIFO never
// blocks the caller.
[[nodiscard]] std::expected<std::string, SystemError> read_file(const std::filesystem::path& path);

// As read_file, but fails when the file is larger than `limit` bytes (with the code EFBIG).
[[nodiscard]] std::expected<std::string, SystemError> read_file_limited(const std::filesystem::path& path,
                                                                        std::uint64_t limit);

// As read_file, but also fails when the content is not well-formed UTF-8.
[[nodiscard]] std::expected<std::string, SystemError> read_text_file(const std::filesystem::path& path);

// Replaces `path` with `bytes` whole: written to a new file beside it (mode 0600), flushed
// to disk, then renamed over it, so a reader sees the old content or the new, never a part.
// Creates the missing folders above it. Fails with the first system call that failed; the
// temporary file is removed then.
[[nodiscard]] std::expected<void, SystemError> write_file_atomically(const std::filesystem::path& path,
                                                                     std::string_view bytes);

// Whether a metadata query of `path` (following symbolic links) succeeds.
bool path_exists(const std::filesystem::path& path);

// Whether `path` is a directory / a regular file (following symbolic links).
bool directory_exists(const std::filesystem::path& path);
bool regular_file_exists(const std::filesystem::path& path);

// `relative` below `root` by text: "{root}/{relative}", or `relative` alone when `root`
// is empty. Unlike path joining, a `relative` that begins with "/" cannot replace `root`.
std::filesystem::path below(const std::filesystem::path& root, std::string_view relative);

// One entry of a directory listing.
struct DirectoryEntry {
  std::string name;            // the raw file name (bytes)
  std::filesystem::path path;  // the directory joined with the name
};

// The entries of `directory` in the order the system lists them, without "." and "..".
[[nodiscard]] std::expected<std::vector<DirectoryEntry>, SystemError> list_directory(
    const std::filesystem::path& directory);

// Writes all of `bytes` to `fd`, retrying short writes and EINTR; stops quietly when the
// descriptor fails (a closed terminal must not fail the caller).
void write_all(int fd, std::string_view bytes);

// The components of a '/'-separated path as path parsing sees them: "/" first for an
// absolute path, no empty parts, and "." only as a leading component ("./a//b/./c" gives
// ".", "a", "b", "c").
std::vector<std::string_view> path_components(std::string_view path);

// The extension of a file name as the last "." gives it ("md" for "a.b.md"); empty when
// there is none (".md" alone, "README").
std::string_view extension_of(std::string_view file_name);

// The name without its last extension ("notes.old" for "notes.old.md").
std::string_view stem_of(std::string_view file_name);

}  // namespace vantorel
