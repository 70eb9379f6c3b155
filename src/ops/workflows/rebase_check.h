// What a rebase an agent helped with must still hold when it is over, whoever finished it:
// an agent that may run git can end it itself, with `git rebase --skip` (the user's commit
// dropped) or `git add` of a file still full of conflict markers. Checked before anything
// is pushed.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ops/errors.h"
#include "ops/git/repository.h"

namespace vantorel::ops {

// The branch as it was before the rebase: what the rebase must keep.
struct RebaseStart {
  std::string head;                      // the branch's commit before the rebase
  std::string onto;                      // the commit it was rebased onto
  std::optional<std::string> base;       // --onto's upstream: commits from here on are the branch's own
  std::vector<std::string> own_commits;  // those not already upstream (patch ids, as git cherry reads them)
};

// Notes the branch's commits that `onto` does not already hold, before the rebase starts.
[[nodiscard]] std::expected<RebaseStart, OpsError> note_rebase_start(const Repository& repo, const std::string& head,
                                                                     const std::string& onto,
                                                                     const std::optional<std::string>& base);

// What the finished rebase (the branch now at `rebased`) lost: `onto` itself, the own commits of `start`
// that it holds neither as the same patch nor as a replay of theirs (same author, author
// date and subject: a commit whose conflict was resolved), and the files holding more
// conflict marker lines ("<<<<<<< ", ">>>>>>> ") than both the branch and `onto` had.
struct RebaseLoss {
  bool onto_missing = false;         // the branch does not even hold `onto`
  std::vector<std::string> dropped;  // "abc1234 subject"
  std::vector<std::string> files_with_markers;
  bool any() const { return onto_missing || !dropped.empty() || !files_with_markers.empty(); }
};
[[nodiscard]] std::expected<RebaseLoss, OpsError> check_rebase(const Repository& repo, const RebaseStart& start,
                                                               const std::string& rebased);

// The branch back at start.head when a rebase ended elsewhere without the workflow seeing
// it through (an agent that finished the rebase, then failed): git reset --keep, which keeps
// uncommitted changes. Nothing when the worktree is on another branch or mid-operation.
[[nodiscard]] std::expected<void, OpsError> restore_branch(Repository& repo, const RebaseStart& start);

// After a loss: the branch back at start.head (git reset --keep, which keeps uncommitted
// changes), and the error that says what the rebase lost.
[[nodiscard]] OpsError undo_lossy_rebase(Repository& repo, const RebaseStart& start, const RebaseLoss& loss,
                                         const std::string& onto_name);

}  // namespace vantorel::ops
