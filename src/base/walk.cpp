#include "base/walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "base/files.h"
#include "base/result.h"

namespace vantorel {
namespace {

using FolderIdentity = std::pair<dev_t, ino_t>;

class Walk {
 public:
  Walk(const std::filesystem::path& root, const WalkOptions& options,
       const std::function<bool(const WalkEntry&)>& visit)
      : options_(options), visit_(visit), bounds_(options.inside.empty() ? root : options.inside) {}

  // Whether the policy lets the walk look at `path` at all.
  bool allows(const std::filesystem::path& path) const {
    return options_.links != LinkPolicy::stay_inside || bounds_.contains(path);
  }

  // Whether to go on; the error of a listing that failed.
  std::expected<bool, SystemError> folder(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !entered_.insert({status.st_dev, status.st_ino}).second) return true;
    auto entries = list_directory(path);
    if (!entries) {
      if (options_.skip_unreadable) return true;
      // Said with the folder: the walk's caller names only where it began.
      SystemError error = entries.error();
      error.message = path.string() + ": " + error.message;
      return std::unexpected(std::move(error));
    }
    for (const DirectoryEntry& listed : *entries) {
      const std::optional<WalkEntry> entry = describe(listed);
      if (!entry) continue;
      if (!visit_(*entry)) return false;
      if (entry->is_folder && options_.recursive) {
        if (!VR_TRY(folder(entry->path))) return false;
      }
    }
    return true;
  }

 private:
  // The entry as the link policy sees it; absent when the policy skips it.
  std::optional<WalkEntry> describe(const DirectoryEntry& listed) const {
    struct stat status {};
    if (::lstat(listed.path.c_str(), &status) != 0) return std::nullopt;
    if (S_ISLNK(status.st_mode)) {
      if (options_.links == LinkPolicy::never_follow) return WalkEntry{listed.name, listed.path, false, false};
      if (options_.links == LinkPolicy::stay_inside && !bounds_.contains(listed.path)) {
        if (!options_.show_links_outside) return std::nullopt;
        return WalkEntry{listed.name, listed.path, false, false};
      }
      if (::stat(listed.path.c_str(), &status) != 0) return WalkEntry{listed.name, listed.path, false, false};
    }
    return WalkEntry{listed.name, listed.path, S_ISDIR(status.st_mode), S_ISREG(status.st_mode)};
  }

  const WalkOptions& options_;
  const std::function<bool(const WalkEntry&)>& visit_;
  FolderBounds bounds_;
  std::set<FolderIdentity> entered_;
};

}  // namespace

FolderBounds::FolderBounds(const std::filesystem::path& root) {
  std::error_code error;
  real_root_ = std::filesystem::canonical(root.empty() ? "." : root, error);
  if (error) real_root_.clear();
}

bool FolderBounds::contains(const std::filesystem::path& path) const {
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(path, error);
  if (error || real_root_.empty()) return false;
  return std::mismatch(real_root_.begin(), real_root_.end(), real.begin(), real.end()).first == real_root_.end();
}

std::expected<bool, SystemError> walk_folder(const std::filesystem::path& root, const WalkOptions& options,
                                             const std::function<bool(const WalkEntry&)>& visit) {
  Walk walk(root, options, visit);
  // A root that is not there is left to the listing, which says why.
  if (path_exists(root) && !walk.allows(root)) return true;
  return walk.folder(root);
}

}  // namespace vantorel
