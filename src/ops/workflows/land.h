// Landing a feature branch: commit, bring up to date, clear the scratch area, then merge
// through the pull request (squash auto-merge) or locally.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "ops/errors.h"
#include "ops/git/repository.h"

namespace vantorel::ops {

struct LandOptions {
  std::optional<std::string> worktree{};  // a worktree (branch or folder name) to land instead of repo
  bool strict = false;                    // refuse uncommitted changes instead of committing them
  bool local = false;                     // merge locally instead of through the pull request
  bool create_pr = false;                 // create the pull request when none is open
  bool lint = true;
};

// What a land did.
struct LandReport {
  enum class How { merged_locally, merged_now, auto_merge_enabled };
  How how = How::merged_locally;
  std::string branch;
  std::string default_branch;
  std::string into;  // the branch it merged into: the default one, or a stacked pull request's base
  std::optional<std::string> pull_request_url;  // the pull request, through GitHub
  bool origin_branch_kept = false;              // local: origin's branch stayed (someone pushed to it)
};

// Removes from scratch/ the files history keeps (tracked, unchanged since the last commit
// and not hidden by skip-worktree or assume-unchanged; links removed themselves, never
// followed), then commits the removal as "vr land: clear scratch/". Never-committed files
// and nested repositories stay, with a note.
[[nodiscard]] std::expected<void, OpsError> clear_scratch(Repository& repo);

// Succeeds when the work was merged (locally or at once) or set to merge (auto-merge
// enabled). Everything a land needs (a branch that is not the default one, gh logged in
// and an open pull request or --create-pr, a clean checkout to merge into) is checked
// before anything changes.
[[nodiscard]] std::expected<LandReport, OpsError> land(const std::string& repo, const LandOptions& options);

}  // namespace vantorel::ops
