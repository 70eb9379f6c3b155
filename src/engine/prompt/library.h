// The built-in steps and directions: exact, case-sensitive lookups by name. The texts
// are returned unparsed (steps keep their front matter).
#pragma once

#include <optional>
#include <string_view>

namespace vantorel::engine {

std::optional<std::string_view> builtin_step(std::string_view name);
std::optional<std::string_view> builtin_direction(std::string_view name);

// The usage document every prompt carries.
std::string_view usage_document();

}  // namespace vantorel::engine
