// Unstaged changes of tracked files moved out of the worktree for a while, so that a
// program run there (the lint check of a commit of what is staged) sees exactly what will
// be committed. The files are moved, not turned into a patch: they come back byte for
// byte, on every way out, Ctrl-C included.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ops/errors.h"
#include "ops/git/repository.h"

namespace vantorel::ops {

class SetAsideChanges {
 public:
  // Moves every tracked file whose worktree version differs from the index into a folder
  // of the worktree's git folder, and writes the staged versions in their place. Nothing
  // to move gives an empty value. Refuses (changing nothing) when such a folder is left
  // from an earlier run that could not put its files back.
  [[nodiscard]] static std::expected<SetAsideChanges, OpsError> of(const Repository& repo);

  SetAsideChanges(SetAsideChanges&& other) noexcept;
  SetAsideChanges& operator=(SetAsideChanges&&) = delete;
  SetAsideChanges(const SetAsideChanges&) = delete;
  ~SetAsideChanges();  // puts the files back

  // The paths moved away, relative to the worktree.
  const std::vector<std::string>& paths() const { return paths_; }

  // Puts every file back as it was, over whatever stands at its path now.
  [[nodiscard]] std::expected<void, OpsError> put_back();

 private:
  SetAsideChanges(std::string worktree, std::string folder)
      : worktree_(std::move(worktree)), folder_(std::move(folder)) {}

  std::string worktree_;
  std::string folder_;
  std::vector<std::string> paths_;
  std::vector<bool> present_;  // false: the user had deleted the file
  bool active_ = false;
};

}  // namespace vantorel::ops
