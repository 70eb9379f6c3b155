// Throwing a branch away: its pull request, its branch on origin, its worktree and the
// local branch.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "ops/errors.h"

namespace vantorel::ops {

struct AbandonOptions {
  std::optional<std::string> branch{};  // the current branch when absent
  bool force = false;                   // go ahead despite uncommitted changes
};

// Closes the branch's open pull requests, deletes it on origin (only while origin's branch
// holds nothing the local one lacks, and after moving pull requests based on it), removes
// its linked worktree and deletes it locally. A branch checked out in the main checkout
// is first replaced there by the default branch. Refused before anything changes for the
// default branch, a locked worktree, and uncommitted changes (without `force`; in the
// main checkout even with it). Each removal is tried whatever the others do; when any
// could not be done the call fails, naming what was left.
[[nodiscard]] std::expected<void, OpsError> abandon_branch(const std::string& repo, const AbandonOptions& options);

}  // namespace vantorel::ops
