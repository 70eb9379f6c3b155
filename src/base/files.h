// File system helpers. Paths are byte strings; nothing here follows the caller's
// working directory beyond what the kernel does for relative paths.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "base/system_error.h"

namespace vantorel {

// The whole file as bytes. Fails with the system's error (a directory gives "Is a
// directory"), and refuses anything that is not a regular file so that a FIFO never
// blocks the caller.
[[nodiscard]] std::expected<std::string, SystemError> read_file(const std::filesystem::path& path);

// As read_file, but fails when the file is larger than `limit` bytes.
[[nodiscard]] std::expected<std::string, SystemError> read_file_limited(
    const std::filesystem::path& path, std::uint64_t limit);

// As read_file, but also fails when the content is not well-formed UTF-8.
[[nodiscard]] std::expected<std::string, SystemError> read_text_file(const std::filesystem::path& path);

// Whether a metadata query of `path` (following symbolic links) succeeds.
bool path_exists(const std::filesystem::path& path);

// Whether `path` is a directory / a regular file (following symbolic links).
bool is_directory(const std::filesystem::path& path);
bool is_regular_file(const std::filesystem::path& path);

}  // namespace vantorel
