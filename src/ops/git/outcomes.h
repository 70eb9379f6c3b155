// Result records of the git primitives that return more than one value.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantorel::ops {

// Result of create_branch.
struct BranchInfo {
  std::string old_branch;  // what `rev-parse --abbrev-ref HEAD` printed before ("HEAD" when detached)
  std::string old_head;    // the commit checked out before
  std::string new_branch;  // the branch created, exactly as given
};

// Result of git_land.
struct LandOutcome {
  std::string merged_commit;  // HEAD after the merge
  bool branch_deleted = false;
};

// Result of rebase.
struct RebaseOutcome {
  bool success = false;
  std::optional<std::vector<std::string>> conflicts;  // unmerged paths; absent on success or when none
  std::optional<std::string> new_head;                // HEAD after a successful rebase
};

}  // namespace vantorel::ops
