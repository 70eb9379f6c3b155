// The one reader of repository files that go into prompts and messages (documents,
// scratch notes, the roadmap, area documents, named files, steps, directions, message
// instructions, commitlint configurations, pull-request templates). A file is read only
// when, after its links are resolved, it lies inside the worktree and outside any .git
// folder, git does not ignore it, the configuration's `exclude` patterns do not name it,
// and it is a regular file of UTF-8 text without NUL bytes under its size limit. A link
// committed in a repository (NOTES.md -> .env, .vr/messages/commit.md -> .git/config)
// therefore never hands an agent what the user keeps out of the repository. Files whose
// real place is in the tool's own folders (.vr/, .claude/commands/) are read even when git
// ignores them: people ignore those folders to keep personal steps.
//
// Files of the user's own home (~/.vr/messages, home steps) are not read here.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/prompt/diff_noise.h"

namespace vantorel::engine {

// Why a file was not read.
struct FileRefusal {
  enum class Kind {
    missing,     // nothing there, or a link to nothing
    outside,     // it leads outside the worktree
    git_folder,  // it leads into a .git folder
    ignored,     // git ignores it
    excluded,    // the configuration's exclude patterns name it
    too_large,   // over its size limit
    not_text,    // not UTF-8, or it holds a NUL byte
    unreadable,  // the system would not read it (a folder, a FIFO, no permission)
  };
  Kind kind;
  // Said after the file's name ("leads into .git", "is ignored by git"), or the system's
  // own words for an unreadable file ("Is a directory (os error 21)").
  std::string reason;

  // Whether the file lies where a prompt must not take it from, rather than being
  // unfit itself (missing, too large, not text, unreadable).
  bool by_rule() const {
    return kind == Kind::outside || kind == Kind::git_folder || kind == Kind::ignored || kind == Kind::excluded;
  }
};

inline constexpr std::uint64_t no_size_limit = std::numeric_limits<std::uint64_t>::max();

// `path` relative to `root` ('/'-separated), both already free of links and "." or ".."
// parts; absent when `path` is not `root` or below it.
std::optional<std::string> path_below(const std::filesystem::path& path, const std::filesystem::path& root);

// Whether a relative path passes through a folder named .git.
bool passes_through_git_folder(std::string_view relative);

// The files of one prompt. Candidates noted before the first read are asked about
// together, so git is started once for all of them (`git check-ignore --stdin`); a file
// read without being noted is asked about then, with whatever else was noted meanwhile.
// Outside a repository the worktree's top-level .gitignore decides what is ignored.
class PromptFiles {
 public:
  // `excluded`: patterns as excluded_patterns gives them.
  PromptFiles(const std::filesystem::path& worktree, const std::vector<std::string>& excluded);

  // Notes a file that may be read; nothing when it does not exist.
  void note(const std::filesystem::path& path);

  // The file's text, or why it was not read.
  [[nodiscard]] std::expected<std::string, FileRefusal> read(const std::filesystem::path& path,
                                                             std::uint64_t size_limit = no_size_limit);

  // The file's path relative to the worktree after its links are resolved (what the rule
  // is applied to); absent when it does not exist or lies outside.
  std::optional<std::string> resolved_relative(const std::filesystem::path& path);

  // How many times git was asked what it ignores (for tests).
  int ignore_checks() const { return ignore_checks_; }

 private:
  // Asks git about every noted path not asked about yet.
  void check_pending();
  // Where `path` leads once every link is resolved, remembered.
  std::expected<std::filesystem::path, FileRefusal> real_path_of(const std::filesystem::path& path);
  std::expected<std::filesystem::path, FileRefusal> resolve(const std::filesystem::path& path);

  std::filesystem::path worktree_;
  std::optional<std::filesystem::path> real_worktree_;
  ExcludedPaths excluded_;
  std::vector<std::string> pending_;     // relative paths not yet asked about
  std::map<std::string, bool> ignored_;  // relative path -> ignored
  // file or folder as named -> where it really is
  std::unordered_map<std::string, std::expected<std::filesystem::path, FileRefusal>> real_files_;
  std::unordered_map<std::string, std::expected<std::filesystem::path, FileRefusal>> real_folders_;
  int ignore_checks_ = 0;
};

}  // namespace vantorel::engine
