// Bringing a branch up to date with another, with one agent-assisted recovery when the
// rebase stops on conflicts.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ops/errors.h"
#include "ops/git/repository.h"

namespace vantorel::ops {

struct RebaseRequest {
  std::string onto;             // for example "origin/main"
  bool push = true;             // push the branch after a successful rebase
  bool just_committed = false;  // every change was just committed: nothing for rebase.autoStash
};

// What a rebase did beside moving the branch: the files it stopped on, and when an agent
// resolved them, the stat of its resolution (what the branch now changes in those files on
// top of `onto`, `git diff --stat`).
struct RebaseReport {
  std::vector<std::string> conflicts;
  std::string resolution_stat;
  bool resolved_by_agent() const { return !conflicts.empty(); }
};

// The agent's task for a rebase onto `onto` stopped on conflicts in `paths`.
std::string conflict_task(const std::vector<std::string>& paths, const std::string& onto);

// rebase_onto in the repository around `worktree`.
[[nodiscard]] std::expected<RebaseReport, OpsError> rebase_with_recovery(const std::string& worktree,
                                                                         const RebaseRequest& request);

// rebase_with_recovery onto `onto`, or, when the caller names none, onto origin's default
// branch as get_default_branch names it ("origin/main"). Returns what it rebased onto and
// what the rebase did.
struct RebasedBranch {
  std::string onto;
  RebaseReport report;
};
[[nodiscard]] std::expected<RebasedBranch, OpsError> rebase_branch(const std::string& worktree,
                                                                   const std::optional<std::string>& onto, bool push);

// Fetches (for "origin/..."), rebases; when the rebase stops on conflicts, an agent gets
// one try at resolving them and finishing the rebase, which is then checked: the same
// branch, now holding `onto`. Pushes when asked. Fails "rebase failed" when the rebase
// cannot be completed; the worktree never holds a half-finished rebase afterwards. An
// operation the user has under way is refused, never touched or handed to an agent.
[[nodiscard]] std::expected<RebaseReport, OpsError> rebase_onto(Repository& repo, const RebaseRequest& request);

// Pushes the branch after the workflow rewrote it from `head_before` (its own rebase):
// forced only with a lease on where origin's branch was, and only when the branch held
// that commit then; otherwise a plain push, which git rejects rather than overwrite a
// collaborator's commits.
[[nodiscard]] std::expected<void, OpsError> push_after_rewrite(Repository& repo,
                                                               const std::optional<std::string>& head_before);

}  // namespace vantorel::ops
