// Files of resources/ compiled into the module, so that nothing is read from disk at
// run time. Each table keeps its files' names (stems) and exact bytes.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vantorel::resources {

struct EmbeddedFile {
  std::string_view name;
  std::string_view content;
};

std::span<const EmbeddedFile> steps();       // resources/steps/*.md
std::span<const EmbeddedFile> directions();  // resources/directions/*.md
std::span<const EmbeddedFile> documents();   // usage document and message instructions

// The content of `name` in `table`, when present.
inline std::optional<std::string_view> find(std::span<const EmbeddedFile> table, std::string_view name) {
  for (const EmbeddedFile& file : table)
    if (file.name == name) return file.content;
  return std::nullopt;
}

}  // namespace vantorel::resources
