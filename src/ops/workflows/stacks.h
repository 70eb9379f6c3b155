// Stacked branches: a branch started on top of another that was not merged yet. When the
// parent is squash-merged, its commits reach the default branch as one new commit; a plain
// rebase of the child would replay the parent's commits over it and conflict with itself.
// Rebased with --onto past the parent's tip, the child keeps only its own commits.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "ops/errors.h"
#include "ops/git/repository.h"

namespace vantorel::ops {

// Records that `child` starts on `parent`, which stands at `tip` (the parent_tip ref, and
// branch.<child>.vantorelParent).
[[nodiscard]] std::expected<void, OpsError> record_parent(const std::string& worktree, const std::string& child,
                                                          const std::string& parent, const std::string& tip);

// Forgets what record_parent recorded for `child` (once its own commits stand alone).
void forget_parent(const std::string& worktree, const std::string& child);

// Where the branch's own commits begin when its parent was squash-merged: the parent's tip
// (as recorded, else the head of the parent's merged pull request), when the branch holds
// it and `onto` does not. Absent for a branch without a parent, a parent not merged
// through a pull request, or without gh. The parent is the recorded one, else the branch
// the branch tracks. A failing gh is an error.
[[nodiscard]] std::expected<std::optional<std::string>, OpsError> squashed_parent_tip(Repository& repo,
                                                                                      const std::string& onto);

}  // namespace vantorel::ops
