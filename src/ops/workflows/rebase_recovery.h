// Bringing a branch up to date with another, with one agent-assisted recovery when the
// rebase stops on conflicts.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "ops/errors.h"

namespace vantorel::ops {

struct RebaseRequest {
  std::string onto;  // for example "origin/main"
  bool push = true;  // push the branch after a successful rebase
};

// The agent's task for conflicts in `paths`.
std::string conflict_task(const std::vector<std::string>& paths);

// Fetches (for "origin/..."), rebases; on conflicts lets an agent fix the branch once and
// rebases again; pushes. Fails "rebase failed" when the rebase cannot be completed; the
// worktree never holds a half-finished rebase afterwards.
[[nodiscard]] std::expected<void, OpsError> rebase_with_recovery(const std::string& worktree,
                                                                 const RebaseRequest& request);

}  // namespace vantorel::ops
