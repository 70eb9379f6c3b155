// Fresh branch names from a schema with placeholders: {name}, {user}, {timestamp} (also
// {ts}), {date} and {words}.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/system_error.h"
#include "engine/config/config.h"

namespace vantorel::engine {

// Lower-case ASCII letters, digits, "_", "-" and "."; each run of other characters becomes
// one "-"; no "-" at either end or twice in a row; "user" when nothing is left.
std::string clean_name_part(std::string_view text);

// A nature word, "-", a music word, each drawn uniformly.
std::string random_branch_words();

// The schema (default "{user}.{name}.{timestamp}.{words}") with its placeholders replaced.
// The schema "{name}" alone gives the cleaned name without asking git or the clock. Fails
// only when git cannot be started to read user.name.
[[nodiscard]] std::expected<std::string, SystemError> generate_branch_name(
    std::string_view name, const std::optional<BranchNameConfig>& config, const std::string& repo);

}  // namespace vantorel::engine
