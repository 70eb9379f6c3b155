// Whose branch a pull request comes from. gh finds pull requests by branch name alone, and
// told a bare branch name it takes the branch of that name in the base repository: from a
// fork that is someone else's. The head says which account's repository the branch is
// pushed to, so that an outside contributor's pull request from their fork's branch of the
// same name is never taken for the user's, and a pull request from a fork is opened from
// the fork.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ops/errors.h"
#include "ops/git/remotes.h"
#include "ops/git/repository.h"

namespace vantorel::ops {

struct PullRequestHead {
  std::string branch;
  std::optional<std::string> owner;  // whose repository the branch is pushed to; absent when its URL names none
  bool from_fork = false;            // that owner is not known to own the base repository

  // gh pr create's --head: "owner:branch" from a fork, else the branch.
  std::string label() const;
  // Whether a pull request whose head repository belongs to `pr_owner` (as gh lists it) is
  // this head's. Any is when the owner is unknown: then only the branch name can tell.
  bool owned_by(const std::optional<std::string>& pr_owner) const;
};

// The owner of the repository gh takes as the base when it is not told one: what
// `gh repo set-default` recorded (remote.<name>.gh-resolved), else the first remote whose
// URL names an owner in gh's order of preference (upstream, github, origin, then the others
// as git lists them). Absent when no remote names one.
std::optional<std::string> base_owner(const RemoteSettings& settings);

// The head of the pull requests of `branch`, which is pushed to `push_remote`. Reads the
// remotes' settings once per repository value; fails with git's error when that fails.
[[nodiscard]] std::expected<PullRequestHead, OpsError> pull_request_head(Repository& repo, const std::string& branch,
                                                                         const std::string& push_remote);

// The head of the checked-out branch's pull requests. Fails "not on a branch".
[[nodiscard]] std::expected<PullRequestHead, OpsError> pull_request_head(Repository& repo);

}  // namespace vantorel::ops
