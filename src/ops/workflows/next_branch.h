// Moving from one branch to the next: wrapping up the current branch and starting a
// fresh one.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "ops/errors.h"
#include "ops/git/repository.h"

namespace vantorel::ops {

struct NextOptions {
  std::optional<std::string> wave_name{};  // descriptive name for the next branch
  bool block = false;                      // wait until the pull request is merged
  bool create_pr = false;                  // create a pull request when the branch has none
  bool rebase = true;                      // rebase onto origin's default branch first
};

// An agent-written title and body for pull request `number`, then squash auto-merge (or
// an immediate merge where GitHub will not auto-merge). Fails "failed to enable
// auto-merge" with gh's words when gh refuses the merge.
[[nodiscard]] std::expected<void, OpsError> finalize_pr(Repository& repo, std::uint64_t number,
                                                        const std::string& default_branch);

// Commits, rebases and finalizes the current branch's pull request (waiting for the
// merge when blocking), then creates and pushes a new branch with a generated name.
// Returns that name. gh must be installed and logged in.
[[nodiscard]] std::expected<std::string, OpsError> next_branch(const std::string& repo, const NextOptions& options);

}  // namespace vantorel::ops
