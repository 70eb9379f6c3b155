// The remote's default branch: the one git query that both the prompt's diff context and
// the git layer ask, kept here so that neither depends on the other.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/system_error.h"

namespace vantorel {

// The branch origin/HEAD points at, without "origin/" ("release/2" for
// origin/release/2); absent when git knows no remote HEAD. Fails only when git cannot
// be started.
[[nodiscard]] std::expected<std::optional<std::string>, SystemError> default_branch(const std::string& repo);

// origin's default branch as far as the repository knows it, without asking origin:
// origin/HEAD; else origin's branch named by init.defaultBranch; else origin/main or
// origin/master when exactly one of them exists. Absent when none of these tells. Fails
// only when git cannot be started.
[[nodiscard]] std::expected<std::optional<std::string>, SystemError> local_default_branch(const std::string& repo);

// The choice of local_default_branch once origin/HEAD is known to be unset: `initial` is
// init.defaultBranch (empty when unset), `origin_branches` the branches of origin that
// exist among it, main and master.
std::optional<std::string> default_branch_among(std::string_view initial,
                                                const std::vector<std::string>& origin_branches);

// The branch named by the output of a successful `symbolic-ref --short` of origin/HEAD.
std::optional<std::string> default_branch_from(std::string_view output);

// The branch a remote's HEAD names in `git ls-remote --symref <remote> HEAD` output
// ("ref: refs/heads/master\tHEAD"); absent when it names none.
std::optional<std::string> default_branch_from_ls_remote(std::string_view output);

}  // namespace vantorel
