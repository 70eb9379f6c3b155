/*
 * Serves the built-in steps, directions and usage document from the embedded resources. Each kind
 * becomes a name-to-text map on its first use, and lookups return views of the embedded contents.
 */
#include "engine/prompt/library.h"

#include <unordered_map>

#include "base/result.h"
#include "resources/embedded.h"

namespace vantorel::engine {
namespace {

using Table = std::unordered_map<std::string_view, std::string_view>;

Table table_of(std::span<const resources::EmbeddedFile> files) {
  Table table;
  // emplace leaves the first file of a repeated name in place, so later ones are ignored.
  for (const resources::EmbeddedFile& file : files) table.emplace(file.name, file.content);
  return table;
}

std::optional<std::string_view> lookup(const Table& table, std::string_view name) {
  const auto found = table.find(name);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

}  // namespace

// Each table is built on first use; function-local statics give the one-time guard.
std::optional<std::string_view> builtin_step(std::string_view name) {
  static const Table steps = table_of(resources::steps());
  return lookup(steps, name);
}

std::optional<std::string_view> builtin_direction(std::string_view name) {
  static const Table directions = table_of(resources::directions());
  return lookup(directions, name);
}

std::string_view usage_document() {
  // The lambda runs once; the assert requires the embedded documents to hold "vantorel_doc".
  static const std::string_view document = [] {
    const auto found = resources::find(resources::documents(), "vantorel_doc");
    VR_ASSERT(found.has_value());
    return *found;
  }();
  return document;
}

}  // namespace vantorel::engine
