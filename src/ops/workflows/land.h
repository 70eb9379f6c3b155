// Landing a feature branch: commit, bring up to date, clear the scratch area, then merge
// through the pull request (squash auto-merge) or locally.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "ops/errors.h"

namespace vantorel::ops {

struct LandOptions {
  std::optional<std::string> worktree{};  // a worktree name or path to land instead of repo
  bool strict = false;                    // refuse uncommitted changes instead of committing them
  bool local = false;                     // merge locally instead of through the pull request
  bool create_pr = false;                 // create the pull request when none is open
  bool lint = true;
};

// Removes from <worktree>/scratch the files history keeps (tracked and unchanged since the
// last commit; links removed themselves, never followed), then commits "vr land: clear
// scratch/" and pushes when that staged anything. Never-committed files and nested
// repositories stay, with a note.
[[nodiscard]] std::expected<void, OpsError> clear_scratch(const std::string& worktree);

// Succeeds when the work was merged (locally) or set to merge (auto-merge enabled).
[[nodiscard]] std::expected<void, OpsError> land(const std::string& repo, const LandOptions& options);

}  // namespace vantorel::ops
