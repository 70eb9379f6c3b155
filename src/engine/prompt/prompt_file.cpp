#include "engine/prompt/prompt_file.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <set>

#include "base/files.h"
#include "base/process.h"
#include "base/result.h"
#include "base/text.h"
#include "engine/prompt/gitignore.h"

namespace vantorel::engine {
namespace {

FileRefusal refusal(FileRefusal::Kind kind, std::string reason) { return FileRefusal{kind, std::move(reason)}; }

std::expected<std::filesystem::path, FileRefusal> failed_resolution(int code) {
  if (code == ENOENT || code == ENOTDIR) return std::unexpected(refusal(FileRefusal::Kind::missing, "does not exist"));
  return std::unexpected(refusal(FileRefusal::Kind::unreadable, system_error("realpath", code).message));
}

// Where a path leads once every link is resolved.
std::expected<std::filesystem::path, FileRefusal> canonical_path(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(path, error);
  if (error) return failed_resolution(error.value());
  return real;
}

// The answer of `git check-ignore`: of `paths`, those git ignores (by every rule it has:
// .gitignore files at every depth, info/exclude, core.excludesFile; a tracked file is not
// ignored). Absent when git cannot answer, as outside a repository.
std::optional<std::set<std::string>> ignored_by_git(const std::filesystem::path& worktree,
                                                    const std::vector<std::string>& paths) {
  std::string input;
  for (const std::string& path : paths) input.append(path).push_back('\0');
  // Literal pathspecs: a file named ":(top)x" or "*.md" is that file, not a pattern.
  Command command = Command{.program = "git"}.in(worktree.string());
  command.args({"--literal-pathspecs", "check-ignore", "-z", "--stdin"});
  auto output = run_captured_process(std::move(command), CaptureOptions{.input = input});
  // 0: some are ignored, 1: none is.
  if (!output || (output->status.code != 0 && output->status.code != 1) || output->status.signal != 0)
    return std::nullopt;
  std::set<std::string> ignored;
  for (const std::string_view path : nul_fields(output->stdout_bytes))
    if (!path.empty()) ignored.emplace(path);
  return ignored;
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The tool's own folders: their files are written for the agents, and people keep them out
// of git on purpose (a global ignore of .vr/ for personal steps). What git ignores there
// is still read; a link out of them is judged where it leads.
bool in_the_tools_folders(std::string_view relative) {
  return relative.starts_with(".vr/") || relative.starts_with(".claude/commands/");
}

}  // namespace

std::optional<std::string> path_below(const std::filesystem::path& path, const std::filesystem::path& root) {
  const std::vector<std::string_view> path_parts = path_components(path.native());
  const std::vector<std::string_view> root_parts = path_components(root.native());
  if (path_parts.size() < root_parts.size() || !std::equal(root_parts.begin(), root_parts.end(), path_parts.begin()))
    return std::nullopt;
  std::string relative;
  for (std::size_t i = root_parts.size(); i < path_parts.size(); ++i)
    relative.append(relative.empty() ? "" : "/").append(path_parts[i]);
  return relative;
}

bool passes_through_git_folder(std::string_view relative) {
  const std::vector<std::string_view> parts = path_components(relative);
  return std::find(parts.begin(), parts.end(), ".git") != parts.end();
}

PromptFiles::PromptFiles(const std::filesystem::path& worktree, const std::vector<std::string>& excluded)
    : worktree_(worktree.empty() ? std::filesystem::path(".") : worktree), excluded_(excluded) {
  if (auto real = canonical_path(worktree_)) real_worktree_ = std::move(*real);
}

std::expected<std::filesystem::path, FileRefusal> PromptFiles::real_path_of(const std::filesystem::path& path) {
  // A file noted is read later: it is resolved once, and what was checked is read.
  if (const auto known = real_files_.find(path.native()); known != real_files_.end()) return known->second;
  return real_files_.emplace(path.native(), resolve(path)).first->second;
}

std::expected<std::filesystem::path, FileRefusal> PromptFiles::resolve(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos)
    return std::unexpected(refusal(FileRefusal::Kind::missing, "does not exist"));
  // A file that is not a link is where its folder really is: the folders of a prompt's
  // many documents are resolved once each, not once per file and component.
  const std::filesystem::path name = path.filename();
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return failed_resolution(errno);
  if (S_ISLNK(status.st_mode) || name.empty() || name == "." || name == "..") return canonical_path(path);
  const std::string folder = path.parent_path().empty() ? std::string(".") : path.parent_path().string();
  auto known = real_folders_.find(folder);
  if (known == real_folders_.end()) known = real_folders_.emplace(folder, canonical_path(folder)).first;
  if (!known->second) return std::unexpected(known->second.error());
  return *known->second / name;
}

std::optional<std::string> PromptFiles::resolved_relative(const std::filesystem::path& path) {
  if (!real_worktree_) return std::nullopt;
  auto real = real_path_of(path);
  if (!real) return std::nullopt;
  return path_below(*real, *real_worktree_);
}

void PromptFiles::note(const std::filesystem::path& path) {
  const std::optional<std::string> relative = resolved_relative(path);
  if (!relative || relative->empty() || passes_through_git_folder(*relative) || ignored_.contains(*relative) ||
      in_the_tools_folders(*relative))
    return;
  pending_.push_back(*relative);
}

void PromptFiles::check_pending() {
  if (pending_.empty()) return;
  ++ignore_checks_;
  if (const auto ignored = ignored_by_git(worktree_, pending_)) {
    for (const std::string& path : pending_) ignored_[path] = ignored->contains(path);
  } else {
    // Not a repository (or git cannot tell): the worktree's own .gitignore still says
    // what the user keeps out.
    const GitignoreMatcher matcher = GitignoreMatcher::from_file(worktree_ / ".gitignore");
    for (const std::string& path : pending_) ignored_[path] = matcher.is_ignored(path, false);
  }
  pending_.clear();
}

std::expected<std::string, FileRefusal> PromptFiles::read(const std::filesystem::path& path, std::uint64_t size_limit) {
  using Kind = FileRefusal::Kind;
  const std::filesystem::path real = VR_TRY(real_path_of(path));
  const std::optional<std::string> relative =
      real_worktree_ ? path_below(real, *real_worktree_) : std::optional<std::string>();
  if (!relative) return std::unexpected(refusal(Kind::outside, "leads outside the repository"));
  if (passes_through_git_folder(*relative)) return std::unexpected(refusal(Kind::git_folder, "leads into .git"));
  if (in_the_tools_folders(*relative)) {
    ignored_[*relative] = false;
  } else if (!ignored_.contains(*relative)) {
    pending_.push_back(*relative);
    check_pending();
  }
  // Through a link, the reason names where it led.
  const auto reason = [&](std::string_view direct, std::string_view through_link) {
    const auto named = [](const std::filesystem::path& p) { return std::filesystem::absolute(p).lexically_normal(); };
    const bool linked = path_below(named(path), named(worktree_)) != relative;
    return linked ? "leads to " + *relative + ", which " + std::string(through_link) : std::string(direct);
  };
  if (ignored_[*relative]) return std::unexpected(refusal(Kind::ignored, reason("is ignored by git", "git ignores")));
  if (excluded_.contains(*relative)) {
    constexpr std::string_view listed = "is in the configuration's exclude list";
    return std::unexpected(refusal(Kind::excluded, reason(listed, listed)));
  }
  // What was checked is what is read: the resolved path, not the link.
  auto content = read_file_limited(real, size_limit);
  if (!content && content.error().code == EFBIG)
    return std::unexpected(refusal(Kind::too_large, "is larger than " + std::to_string(size_limit) + " bytes"));
  if (!content) return std::unexpected(refusal(Kind::unreadable, content.error().message));
  if (!is_utf8_text(*content))
    return std::unexpected(
        refusal(Kind::not_text, holds_nul(*content) ? "holds a NUL byte" : "stream did not contain valid UTF-8"));
  return std::move(*content);
}

}  // namespace vantorel::engine
