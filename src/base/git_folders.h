// Where a checkout keeps its git data, read from its `.git` without starting git: a plain
// checkout's `.git` folder, or a linked worktree's own folder and the main repository's
// `.git` that its `commondir` leads to.
#pragma once

#include <filesystem>
#include <optional>

namespace vantorel {

struct GitFolders {
  std::filesystem::path own;     // this checkout's git folder (HEAD, index)
  std::filesystem::path common;  // objects, refs, hooks and config; `own` unless a linked worktree
};

// The git folders of the checkout whose top folder is `root`, with absolute, normalised
// paths (canonical where they resolve). Absent when `root` holds no `.git`, or a `.git` file
// that does not point to a folder ("gitdir: <path>"). A `.git` file without `commondir` (a
// submodule, a separate git folder) has the folder it points to as both.
std::optional<GitFolders> git_folders(const std::filesystem::path& root);

}  // namespace vantorel
