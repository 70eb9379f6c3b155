/*
 * Moves the unstaged changes of tracked files into a folder under the git folder, writes the
 * staged versions in their place, and brings the moved files back through put_back() or the
 * destructor. of() lists the changed paths, writes a manifest, renames each existing file to a
 * copy named by its index in paths_, records in present_ whether it existed, then runs
 * checkout-index. active_ marks that files may need to come back. The move constructor clears the
 * source's flag so that only one object restores.
 */
#include "ops/git/set_aside.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/files.h"
#include "base/interrupt.h"
#include "base/text.h"
#include "ops/git/runner.h"
#include "ops/notes.h"

namespace vantorel::ops {
namespace {

bool exists_here(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

std::filesystem::path kept_copy(const std::string& folder, std::size_t index) {
  return below(folder, std::to_string(index));
}

// The system's error of `call`, with the path it failed on.
OpsError failed(const char* call, const std::string& what) {
  // errno is read here, right after the failing call, before anything else can overwrite it.
  const SystemError error = system_error(call, errno);
  return OpsError(OpsError::Kind::io, what + ": " + error.message);
}

}  // namespace

std::expected<SetAsideChanges, OpsError> SetAsideChanges::of(const Repository& repo) {
  SetAsideChanges aside(repo.worktree, below(repo.git_dir, "vr-set-aside").string());
  // A leftover folder still holds copies that were never put back, and numbered copies from this
  // run would land over them.
  if (exists_here(aside.folder_))
    return std::unexpected(OpsError::message("unstaged changes set aside by an earlier run are still in " +
                                             aside.folder_ +
                                             " (the list of paths is in its file 'paths'); put them "
                                             "back or remove the folder first"));
  const std::string listing = VR_TRY(run(git(repo.worktree)
                                             .args({"diff", "--name-only", "--no-renames"})
                                             .unshown_arg("-z")
                                             .unshown_arg("--ignore-submodules=all")));
  // With -z, paths are NUL-separated and literal. Empty fields, such as the one after the trailing
  // NUL, are skipped.
  for (const std::string_view path : nul_fields(listing))
    if (!path.empty()) aside.paths_.emplace_back(path);
  // With nothing changed, no folder is made and active_ stays false, so the destructor does
  // nothing.
  if (aside.paths_.empty()) return aside;

  if (::mkdir(aside.folder_.c_str(), 0700) != 0)
    return std::unexpected(failed("mkdir", "cannot make " + aside.folder_));
  // Where each file went, for a person when nothing could put them back.
  std::string manifest;
  for (std::size_t i = 0; i < aside.paths_.size(); ++i) manifest += std::to_string(i) + "\t" + aside.paths_[i] + '\0';
  // The manifest is best effort: if the file cannot be opened, it is skipped.
  if (FILE* file = std::fopen(below(aside.folder_, "paths").c_str(), "wb")) {
    std::fwrite(manifest.data(), 1, manifest.size(), file);
    std::fclose(file);
  }
  // This is set before any move, so an early return below destroys `aside` and its destructor
  // brings back whatever was already moved.
  aside.active_ = true;
  for (std::size_t i = 0; i < aside.paths_.size(); ++i) {
    const std::filesystem::path path = below(aside.worktree_, aside.paths_[i]);
    const bool present = exists_here(path);
    aside.present_.push_back(present);
    // The copy is named by index, so the third path goes to "<folder>/2".
    if (present && std::rename(path.c_str(), kept_copy(aside.folder_, i).c_str()) != 0) {
      const OpsError error = failed("rename", "cannot set aside " + path.string());
      aside.present_.back() = false;  // still in place: nothing to put back
      return std::unexpected(error);
    }
  }
  // The staged versions in their place (checkout-index reads its paths literally).
  std::string input;
  for (const std::string& path : aside.paths_) input += path + '\0';
  // If this fails, the early return destroys `aside`, which puts every moved file back over what
  // checkout-index wrote.
  VR_TRY(run(git(repo.worktree).args({"checkout-index", "--force"}).unshown_arg("-z").arg("--stdin"), input));
  return aside;
}

SetAsideChanges::SetAsideChanges(SetAsideChanges&& other) noexcept
    : worktree_(std::move(other.worktree_)),
      folder_(std::move(other.folder_)),
      paths_(std::move(other.paths_)),
      present_(std::move(other.present_)),
      active_(other.active_) {
  // The moved-from object must not put the files back a second time.
  other.active_ = false;
}

SetAsideChanges::~SetAsideChanges() {
  if (!active_) return;
  const CleanupScope cleanup;
  if (auto restored = put_back(); !restored)
    VR_LOG(workflow_log_target, log::Level::warn, "could not put back the unstaged changes set aside",
           log::Field{"folder", folder_}, log::Field{"reason", restored.error().display()});
}

std::expected<void, OpsError> SetAsideChanges::put_back() {
  if (!active_) return {};
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    const std::filesystem::path path = below(worktree_, paths_[i]);
    // present_ has one entry per path examined, so paths after a failed rename in of() have no
    // entry and are left alone.
    if (i >= present_.size()) break;  // never moved
    // What stands there now is the staged version, or a lint fix of it: the user's wins.
    if (exists_here(path) && ::unlink(path.c_str()) != 0 && errno != ENOENT)
      return std::unexpected(failed("unlink", "cannot remove " + path.string()));
    // The user had deleted this file, so once the staged version is removed the path stays absent,
    // as before.
    if (!present_[i]) continue;
    std::error_code ignored;
    // Errors are ignored here because a missing parent shows up as the rename's failure.
    std::filesystem::create_directories(path.parent_path(), ignored);
    if (std::rename(kept_copy(folder_, i).c_str(), path.c_str()) != 0)
      return std::unexpected(failed("rename", "cannot put back " + path.string() + " from " + folder_));
    present_[i] = false;
  }
  std::error_code ignored;
  std::filesystem::remove(below(folder_, "paths"), ignored);
  ::rmdir(folder_.c_str());
  // Clearing the flag keeps the destructor from running put_back again.
  active_ = false;
  return {};
}

}  // namespace vantorel::ops
