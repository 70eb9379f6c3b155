// The user's home directory and name, as the configuration and step lookup need them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vantorel {

// HOME when it is set and not empty, else the home directory of the current user in the
// user database; absent when neither is known.
std::optional<std::filesystem::path> home_directory();

}  // namespace vantorel
