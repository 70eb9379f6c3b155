// What the configuration decides beyond the values it holds, judged here once for every
// caller: the branch-name schema in force, and how a land merges.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "engine/config/config.h"
#include "engine/errors.h"

namespace vantorel::engine {

// The configuration's branch_names, or the default schema when it has none.
BranchNameConfig branch_names_in_force(const Config& config);

// The configuration's word for a way to land: "local" (a merge here) or "gh" (through the
// pull request).
std::string_view land_name(bool local);

// Whether the configuration's land merges locally rather than through the pull request.
// Any value but the two land_name words is refused, with the text a user reads.
[[nodiscard]] std::expected<bool, EngineError> lands_locally(const Config& config);

}  // namespace vantorel::engine
