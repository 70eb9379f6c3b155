// Read-only questions asked of a repository or worktree. Paths are texts, passed to git
// as given. Worktrees live beside the main checkout: /src/app's worktree named
// "feature/x" is /src/app.feature-x.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/command.h"
#include "ops/errors.h"
#include "ops/git/repository.h"

namespace vantorel::ops {

struct WorktreeEntry {
  std::string path;
  std::optional<std::string> branch;  // short name; absent when detached
  bool locked = false;                // `git worktree lock`: not to be removed
};

// What `git status` says of a worktree, whatever the user's display settings.
struct TreeStatus {
  bool clean = true;             // nothing to commit, untracked files included
  bool tracked_changes = false;  // staged or unstaged changes of tracked files
  std::vector<std::string> unmerged;
};

// Whether `git status --porcelain` prints nothing (untracked files count as changes).
[[nodiscard]] std::expected<bool, GitError> is_clean(const std::string& repo);

// What `git rev-parse <ref>` prints, trimmed.
[[nodiscard]] std::expected<std::string, GitError> rev_parse(const std::string& repo, const std::string& ref);

// The checked-out branch; absent on a detached HEAD (or whenever git says no).
[[nodiscard]] std::expected<std::optional<std::string>, GitError> current_branch(const std::string& repo);

// origin's default branch: origin/HEAD, else what origin says (git ls-remote), else
// "main"; fails only when git cannot start.
[[nodiscard]] std::expected<std::string, GitError> get_default_branch(const std::string& repo);

// The default branch origin itself names (git ls-remote, for a remote added by hand without
// origin/HEAD); absent when origin cannot be asked or names none.
[[nodiscard]] std::expected<std::optional<std::string>, GitError> origin_default_branch(const std::string& repo);

// The main checkout of the repository `repo` belongs to (the parent of its common git folder).
[[nodiscard]] std::expected<std::string, GitError> main_checkout_root(const std::string& repo);

// The operation git stopped in the middle of in this worktree ("rebase", "merge",
// "cherry-pick", "revert", "bisect" or "am"), absent when there is none.
[[nodiscard]] std::expected<std::optional<std::string>, GitError> operation_in_progress(const std::string& worktree);

// The paths git lists as unmerged (conflicted) in the index, in its order.
[[nodiscard]] std::expected<std::vector<std::string>, GitError> unmerged_paths(const std::string& worktree);

// The worktree's status in one `git status -z` run, untracked files shown and submodules
// compared, however status is configured.
[[nodiscard]] std::expected<TreeStatus, GitError> tree_status(const std::string& worktree);

// Whether `ancestor` is reachable from `descendant`; fails when git cannot tell (an
// unknown commit).
[[nodiscard]] std::expected<bool, GitError> is_ancestor(const std::string& repo, const std::string& ancestor,
                                                        const std::string& descendant);

// The worktrees of a `git worktree list --porcelain -z` output, in its order. Paths are
// kept byte for byte.
std::vector<WorktreeEntry> parse_worktree_list(std::string_view porcelain);

// The worktree where `branch` is being rebased or bisected: git detaches HEAD meanwhile, so
// the listing does not name the branch there. Read from each detached worktree's git
// folder; absent when none is.
std::optional<std::string> worktree_working_on(const std::vector<WorktreeEntry>& entries, const std::string& branch);

// Every worktree in git's order (git 2.36 or later, for -z).
[[nodiscard]] std::expected<std::vector<WorktreeEntry>, GitError> list_worktrees(const std::string& repo);

// The first worktree that has `branch` checked out, exactly as git lists it.
[[nodiscard]] std::expected<std::optional<WorktreeEntry>, GitError> worktree_with_branch(const std::string& repo,
                                                                                         const std::string& branch);
// The same among `worktrees`, a listing already read.
std::optional<WorktreeEntry> worktree_with_branch(const std::vector<WorktreeEntry>& worktrees,
                                                  const std::string& branch);

// Files that are here but not committed (untracked or ignored, or only staged) where `to`
// tracks a file `from` does not: a checkout, merge, rebase or reset from `from` to `to`
// would overwrite them, an ignored one without a word. Paths relative to the worktree.
[[nodiscard]] std::expected<std::vector<std::string>, GitError> files_in_the_way(const std::string& worktree,
                                                                                 const std::string& from,
                                                                                 const std::string& to);

// files_in_the_way, refused when there are any: "{operation} would overwrite files that
// are here but not committed ({files}); move them away first; nothing was changed"
// (`operation` reads like "rebasing onto origin/main").
[[nodiscard]] std::expected<void, GitError> refuse_files_in_the_way(const std::string& worktree,
                                                                    const std::string& from, const std::string& to,
                                                                    std::string_view operation);

// {parent of root}/{root's name}.{name with "/" and "\" replaced by "-"}.
std::string worktree_dir_for(const std::string& root, const std::string& name);

// The worktree's name when `repo` is a worktree named after its main checkout.
std::optional<std::string> worktree_suffix(const Repository& repo);

// The worktree a user names, among `worktrees` (the listing of the repository whose main
// checkout is `root`): by the branch it has checked out, by its folder's name, or by the
// name it has beside the main checkout ("feature/x" for /src/app.feature-x). A name is
// never read as a path. Fails "worktree not found: {}" when none matches.
[[nodiscard]] std::expected<std::string, OpsError> find_worktree(const std::vector<WorktreeEntry>& worktrees,
                                                                 const std::string& root, const std::string& name);

// Whether refs/heads/<name> exists; never fails.
bool branch_exists(const std::string& repo, const std::string& name);

// Whether the index holds staged changes (git diff --cached --quiet).
[[nodiscard]] std::expected<bool, GitError> has_staged_changes(const std::string& repo);
// The same with `git_here`, a git command for the worktree (one with an index of its own).
[[nodiscard]] std::expected<bool, GitError> has_staged_changes(Command git_here);

// Commits on origin's default branch that HEAD lacks; 0 when git cannot tell.
[[nodiscard]] std::expected<std::int32_t, GitError> behind_count(const Repository& repo,
                                                                 const std::string& default_branch);

// Whether HEAD has commits that the push remote's branch of the same name lacks; true when
// the push remote has no such branch.
[[nodiscard]] std::expected<bool, GitError> has_unpushed_commits(const Repository& repo);

}  // namespace vantorel::ops
