/*
 * Keeps a copy of the worktree's index in its git folder, and optionally a ".head" note beside it
 * naming the commit it was staged on. The owned_ flag decides whether the destructor deletes the
 * copy: commit() renames the copy over the real index and keep() writes the note, and both then
 * give it up, while left_by_draft() reopens a kept copy and takes it back.
 */
#include "ops/git/prepared_index.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/files.h"
#include "base/text.h"
#include "ops/git/operations.h"
#include "ops/git/runner.h"

namespace vantorel::ops {
namespace {

std::string index_of(const Repository& repo) { return below(repo.git_dir, "index").string(); }

// Beside the real index in the same git folder, so commit() can install the copy with a single
// rename within one folder.
std::string copy_path(const Repository& repo, std::string_view name) { return below(repo.git_dir, name).string(); }

// Beside a draft's index: the commit it was prepared on.
std::string head_note(const std::string& path) { return path + ".head"; }

}  // namespace

std::expected<PreparedIndex, OpsError> PreparedIndex::copy_of(const Repository& repo, std::string_view name) {
  PreparedIndex prepared(repo.worktree, copy_path(repo, name), index_of(repo));
  prepared.head_ = repo.head;
  std::error_code error;
  // A copy left by an earlier run is removed first, since copy_file with default options fails
  // when the target exists; a missing file is not an error here.
  std::filesystem::remove(prepared.path_, error);
  // No index yet (a repository without a commit or a staged file): git reads a missing
  // index file as an empty one.
  if (path_exists(prepared.index_)) {
    std::filesystem::copy_file(prepared.index_, prepared.path_, error);
    if (error)
      return std::unexpected(
          OpsError(OpsError::Kind::io, "cannot copy the index " + prepared.index_ + ": " + error.message()));
  }
  return prepared;
}

std::optional<PreparedIndex> PreparedIndex::left_by_draft(const Repository& repo, std::string_view name) {
  PreparedIndex prepared(repo.worktree, copy_path(repo, name), index_of(repo));
  auto head = read_file_limited(head_note(prepared.path_), 1024);
  if (!path_exists(prepared.path_) || !head) {
    // Not owned, so the destructor leaves alone a copy whose note is missing.
    prepared.owned_ = false;
    return std::nullopt;
  }
  // An empty note, written by keep() without a head, leaves head_ as repo-less absent rather than
  // an empty commit.
  if (!trim(*head).empty()) prepared.head_ = std::string(trim(*head));
  std::error_code ignored;
  // The note is used up; the copy is owned again and is deleted unless it is committed or kept
  // anew.
  std::filesystem::remove(head_note(prepared.path_), ignored);
  return prepared;
}

void PreparedIndex::discard_draft(const Repository& repo, std::string_view name) {
  std::error_code error;
  std::filesystem::remove(copy_path(repo, name), error);
  std::filesystem::remove(head_note(copy_path(repo, name)), error);
}

std::expected<void, OpsError> PreparedIndex::keep(const std::optional<std::string>& head) {
  const std::string note = head_note(path_);
  FILE* file = std::fopen(note.c_str(), "wb");
  if (file == nullptr) return std::unexpected(OpsError(OpsError::Kind::io, "cannot write " + note));
  const std::string text = head.value_or("") + "\n";
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) return std::unexpected(OpsError(OpsError::Kind::io, "cannot write " + note));
  // Ownership is given up only after the note is written, so a failed keep() still deletes the
  // copy.
  owned_ = false;
  return {};
}

PreparedIndex::PreparedIndex(PreparedIndex&& other) noexcept
    : worktree_(std::move(other.worktree_)),
      path_(std::move(other.path_)),
      index_(std::move(other.index_)),
      head_(std::move(other.head_)),
      owned_(other.owned_) {
  // Only one of the two objects may delete the file.
  other.owned_ = false;
}

PreparedIndex::~PreparedIndex() {
  if (!owned_) return;
  std::error_code error;
  std::filesystem::remove(path_, error);
}

// GIT_INDEX_FILE makes any command built from this, such as the commit below, read and write the
// copy instead of the worktree's index.
Command PreparedIndex::git() const { return ops::git(worktree_).env("GIT_INDEX_FILE", path_); }

std::expected<void, OpsError> PreparedIndex::commit(const std::string& message) {
  VR_TRY(ops::commit(git(), message));
  // The commit is made: what was staged for it is what the worktree's index now holds.
  if (std::rename(path_.c_str(), index_.c_str()) != 0)
    return std::unexpected(OpsError(OpsError::Kind::io, "committed, but cannot install the index " + path_ + ": " +
                                                            std::generic_category().message(errno)));
  // Only a successful rename gives up ownership; after a failed one the commit stands, the old
  // index stays in place, and the destructor removes the copy.
  owned_ = false;
  return {};
}

}  // namespace vantorel::ops
