// The remote's default branch: the one git query that both the prompt's diff context and
// the git layer ask, kept here so that neither depends on the other.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/system_error.h"

namespace vantorel {

// The branch origin/HEAD points at, without "origin/" ("release/2" for
// origin/release/2); "main" when git knows no remote HEAD. Fails only when git cannot
// be started.
[[nodiscard]] std::expected<std::string, SystemError> default_branch(const std::string& repo);

// The branch named by the output of a successful `symbolic-ref --short` of origin/HEAD.
std::string default_branch_from(std::string_view output);

}  // namespace vantorel
