// Moving from one branch to the next: wrapping up the current branch and starting a
// fresh one, or throwing a branch away.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "ops/errors.h"

namespace vantorel::ops {

struct NextOptions {
  std::optional<std::string> wave_name{};  // descriptive name for the next branch
  bool block = false;                      // wait until the pull request is merged
  bool create_pr = false;                  // create a pull request when the branch has none
  bool rebase = true;                      // rebase onto origin's default branch first
};

// An agent-written title and body for pull request `number`, then squash auto-merge,
// both on the terminal. Fails "failed to enable auto-merge" when gh refuses the merge.
[[nodiscard]] std::expected<void, OpsError> finalize_pr(const std::string& repo, std::uint64_t number);

// Commits, rebases and finalizes the current branch's pull request (waiting for the
// merge when blocking), then creates and pushes a new branch with a generated name.
// Returns that name.
[[nodiscard]] std::expected<std::string, OpsError> next_branch(const std::string& repo, const NextOptions& options);

struct AbandonOptions {
  std::optional<std::string> branch{};  // the current branch when absent
  bool force = false;                   // go ahead despite uncommitted changes
};

// Closes the branch's pull request, deletes it on origin, removes its worktree and
// deletes it locally; each removal is tried whatever the others do.
[[nodiscard]] std::expected<void, OpsError> abandon_branch(const std::string& repo, const AbandonOptions& options);

}  // namespace vantorel::ops
