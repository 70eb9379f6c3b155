// The index a commit is prepared in. A workflow stages into a copy of the worktree's index
// and commits from it; the copy becomes the worktree's index only once the commit is made.
// A commit that does not happen (the message agent failed, Ctrl-C, an emptied message)
// leaves the index exactly as the user had it, partial staging included, as git's own
// `git commit -a` does with its temporary index.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/command.h"
#include "ops/errors.h"
#include "ops/git/repository.h"

namespace vantorel::ops {

class PreparedIndex {
 public:
  // A copy of the index of `repo`'s worktree, beside it in the worktree's git folder under
  // `name` (an empty index when the worktree has none yet). Fails when it cannot be copied.
  [[nodiscard]] static std::expected<PreparedIndex, OpsError> copy_of(const Repository& repo,
                                                                      std::string_view name = "vr-commit-index");
  // The index prepared earlier under `name` (a draft the user edited), when there is one.
  [[nodiscard]] static std::optional<PreparedIndex> left_by_draft(const Repository& repo,
                                                                  std::string_view name = draft_name);
  // Removes the index left under `name`; nothing when there is none.
  static void discard_draft(const Repository& repo, std::string_view name = draft_name);

  PreparedIndex(PreparedIndex&& other) noexcept;
  PreparedIndex& operator=(PreparedIndex&&) = delete;
  PreparedIndex(const PreparedIndex&) = delete;
  ~PreparedIndex();  // removes the copy unless it was installed or kept

  // git in the worktree, reading and writing this index instead of the worktree's.
  Command git() const;
  // `git commit -F -` from this index; then it becomes the worktree's index.
  [[nodiscard]] std::expected<void, OpsError> commit(const std::string& message);
  // Leaves the copy on disk for a later call (left_by_draft), noting the commit it was
  // prepared on: committed on another one, it would undo that commit's changes.
  [[nodiscard]] std::expected<void, OpsError> keep(const std::optional<std::string>& head);
  // The commit the index was prepared on, as keep() noted it; absent before the first.
  const std::optional<std::string>& head() const { return head_; }

  static constexpr std::string_view draft_name = "vr-draft-index";

 private:
  PreparedIndex(std::string worktree, std::string path, std::string index)
      : worktree_(std::move(worktree)), path_(std::move(path)), index_(std::move(index)) {}

  std::string worktree_;
  std::string path_;   // the copy
  std::string index_;  // the worktree's own index
  std::optional<std::string> head_;
  bool owned_ = true;
};

}  // namespace vantorel::ops
