#include "base/git_folders.h"

#include "base/files.h"

namespace vantorel {
namespace {

// A `.git` file or `commondir` holds one path.
constexpr std::uint64_t git_pointer_limit = 1 << 16;

std::filesystem::path canonical_or_given(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(path, error);
  return error ? path : resolved;
}

// The first line of a small file git writes (a `.git` file, `commondir`); absent when it
// cannot be read (a `.git` folder, no such file).
std::optional<std::string> first_line(const std::filesystem::path& path) {
  auto content = read_file_limited(path, git_pointer_limit);
  if (!content) return std::nullopt;
  std::string_view text = *content;
  text = text.substr(0, text.find('\n'));
  if (text.ends_with('\r')) text.remove_suffix(1);
  return std::string(text);
}

std::filesystem::path resolved_from(const std::filesystem::path& base, const std::string& text) {
  const std::filesystem::path path(text);
  return canonical_or_given((path.is_absolute() ? path : base / path).lexically_normal());
}

}  // namespace

std::optional<GitFolders> git_folders(const std::filesystem::path& root) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(root, error);
  const std::filesystem::path dot_git = canonical_or_given((error ? root : absolute).lexically_normal()) / ".git";
  if (directory_exists(dot_git)) return GitFolders{dot_git, dot_git};
  // A linked worktree's `.git` is a file "gitdir: <main>/.git/worktrees/<name>", and that
  // folder's `commondir` leads back to the main repository's `.git`.
  const std::optional<std::string> pointer = first_line(dot_git);
  if (!pointer || !pointer->starts_with("gitdir: ")) return std::nullopt;
  const std::filesystem::path own = resolved_from(dot_git.parent_path(), pointer->substr(8));
  if (!directory_exists(own)) return std::nullopt;
  const std::optional<std::string> common = first_line(own / "commondir");
  if (!common || common->empty()) return GitFolders{own, own};
  return GitFolders{own, resolved_from(own, *common)};
}

}  // namespace vantorel
