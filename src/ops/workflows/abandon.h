// Throwing a branch away: its pull request, its branch on origin, its worktree and the
// local branch.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ops/errors.h"

namespace vantorel::ops {

struct AbandonOptions {
  std::optional<std::string> branch{};  // the current branch when absent
  bool force = false;                   // go ahead despite uncommitted changes
};

// What abandoning a branch would do, checked as abandon_branch checks it, changing nothing:
// for asking the user about exactly that.
struct AbandonPlan {
  std::string branch;
  std::string default_branch;
  std::string remote;                   // where the branch is pushed
  bool pushed = false;                  // the remote's branch is known here
  std::optional<std::string> worktree;  // its linked worktree, removed
  bool in_main_checkout = false;        // checked out in the main checkout: switched to the default branch
  std::optional<std::vector<std::uint64_t>> pull_requests;  // open ones; absent when gh cannot say
};
[[nodiscard]] std::expected<AbandonPlan, OpsError> plan_abandon(const std::string& repo, const AbandonOptions& options);

// Closes the branch's open pull requests, deletes it on origin (only while origin's branch
// holds nothing the local one lacks, and after moving pull requests based on it), removes
// its linked worktree and deletes it locally. A branch checked out in the main checkout
// is first replaced there by the default branch. Refused before anything changes for the
// default branch, a locked worktree, and uncommitted changes (without `force`; in the
// main checkout even with it). Each removal is tried whatever the others do; when any
// could not be done the call fails, naming what was left.
[[nodiscard]] std::expected<void, OpsError> abandon_branch(const std::string& repo, const AbandonOptions& options);

}  // namespace vantorel::ops
