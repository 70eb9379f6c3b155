// Walking folders, with the rule for symbolic links stated by each caller instead of
// written into each walk: documents for a prompt follow links only when they stay inside
// the repository; a search for files may follow links anywhere. Every rule enters each
// folder (by device and inode) at most once, so a link back up can never make a walk loop.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "base/system_error.h"

namespace vantorel {

enum class LinkPolicy {
  never_follow,  // a link is an entry of its own, neither file nor folder
  follow,        // a link is what it points to
  stay_inside,   // as follow, but a link that resolves outside the walk's root is skipped
};

struct WalkEntry {
  std::string name;            // the raw file name
  std::filesystem::path path;  // the folder joined with the name
  bool is_folder = false;      // after following the link, where the policy allows it
  bool is_regular_file = false;
};

struct WalkOptions {
  LinkPolicy links = LinkPolicy::never_follow;
  std::filesystem::path inside{};  // stay_inside: the folder not to leave (the walk's root when empty)
  bool recursive = true;           // false: the root's own entries only
  bool skip_unreadable = false;    // an unreadable folder holds nothing, instead of failing the walk
  // stay_inside: a link that resolves outside is an entry of its own, neither file nor
  // folder, instead of being skipped (for a listing that names what it will not read).
  bool show_links_outside = false;
};

// The real location of `root`, for telling whether a path stays inside it.
class FolderBounds {
 public:
  explicit FolderBounds(const std::filesystem::path& root);

  // Whether `path`, every link resolved, lies inside the root. False when either cannot be
  // resolved.
  bool contains(const std::filesystem::path& path) const;

 private:
  std::filesystem::path real_root_;
};

// Calls `visit` for every entry below `root` in listing order, depth first (a folder's
// entries right after the folder itself). `visit` returns false to stop the walk. Returns
// whether the walk went to its end; fails with the listing's error, its message led by the
// folder's path, when a folder cannot be listed (the root included), unless
// options.skip_unreadable. Under stay_inside, a root
// that itself resolves outside holds nothing.
[[nodiscard]] std::expected<bool, SystemError> walk_folder(const std::filesystem::path& root,
                                                           const WalkOptions& options,
                                                           const std::function<bool(const WalkEntry&)>& visit);

}  // namespace vantorel
