#include "engine/prompt/docs.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "base/files.h"
#include "base/text.h"
#include "engine/prompt/gitignore.h"

namespace vantorel::engine {
namespace {

bool is_markdown_name(std::string_view name) { return extension_of(name) == "md"; }

// Where documents may come from: the repository only. A link (scratch/ref -> ../..), a
// wave or area name with "..", or an absolute area never brings in the home folder or
// any other place.
class RepositoryBounds {
 public:
  explicit RepositoryBounds(const std::string& repo_root) {
    std::error_code error;
    root_ = std::filesystem::canonical(repo_root.empty() ? "." : repo_root, error);
    if (error) root_.clear();
  }

  // Whether `path`, every link resolved, lies inside the repository.
  bool contains(const std::filesystem::path& path) const {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    if (error || root_.empty()) return false;
    return std::mismatch(root_.begin(), root_.end(), real.begin(), real.end()).first == root_.end();
  }

  // contains() for an entry of a folder known to be inside: only a link can lead out.
  bool keeps(const std::filesystem::path& entry) const {
    struct stat status {};
    if (::lstat(entry.c_str(), &status) != 0) return false;
    return !S_ISLNK(status.st_mode) || contains(entry);
  }

 private:
  std::filesystem::path root_;
};

// A folder's Markdown regular files inside the repository, sorted by name.
std::expected<std::vector<DirectoryEntry>, SystemError> markdown_files(const std::filesystem::path& folder,
                                                                       const RepositoryBounds& bounds) {
  auto entries = list_directory(folder);
  if (!entries) return std::unexpected(entries.error());
  std::vector<DirectoryEntry> files;
  for (DirectoryEntry& entry : *entries)
    if (is_markdown_name(entry.name) && regular_file_exists(entry.path) && bounds.keeps(entry.path))
      files.push_back(std::move(entry));
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return files;
}

// Appends the file when it reads as UTF-8; skips it otherwise.
void append_if_readable(std::vector<DocFile>& docs, const std::filesystem::path& file, std::string path,
                        const char* source) {
  auto content = read_text_file(file);
  if (content) docs.push_back(DocFile{lossy_utf8(path), std::move(*content), source});
}

struct FolderIdentity {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FolderIdentity&) const = default;
};

std::optional<FolderIdentity> identity_of(const std::filesystem::path& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return std::nullopt;
  return FolderIdentity{status.st_dev, status.st_ino};
}

// Walks `folder` (named `label` in stored paths) in listing order. Each folder is entered
// once, so a symbolic link back up cannot make the walk loop.
std::expected<void, SystemError> walk_scratch(const std::filesystem::path& folder, std::string_view label,
                                              const RepositoryBounds& bounds, std::set<FolderIdentity>& entered,
                                              std::vector<DocFile>& docs) {
  if (const auto identity = identity_of(folder); identity && !entered.insert(*identity).second) return {};
  auto entries = list_directory(folder);
  if (!entries) return std::unexpected(entries.error());
  for (const DirectoryEntry& entry : *entries) {
    if (!bounds.keeps(entry.path)) continue;
    if (directory_exists(entry.path)) {
      if (auto walked = walk_scratch(entry.path, entry.name, bounds, entered, docs); !walked) return walked;
    } else if (is_markdown_name(entry.name)) {
      append_if_readable(docs, entry.path, std::string(label) + "/" + entry.name, "scratch");
    }
  }
  return {};
}

std::expected<void, SystemError> gather_roadmap(const std::string& repo_root, const std::string& wave,
                                                const RepositoryBounds& bounds, std::vector<DocFile>& docs) {
  const std::filesystem::path folder = below(repo_root, "roadmap/" + wave);
  if (!directory_exists(folder) || !bounds.contains(folder)) return {};
  const std::string prefix = "roadmap/" + wave + "/";
  if (const auto readme = below(folder, "README.md"); regular_file_exists(readme) && bounds.keeps(readme))
    append_if_readable(docs, readme, prefix + "README.md", "roadmap");
  auto files = markdown_files(folder, bounds);
  if (!files) return std::unexpected(files.error());
  for (const DirectoryEntry& file : *files)
    if (file.name != "README.md") append_if_readable(docs, file.path, prefix + file.name, "roadmap");
  return {};
}

// The parents of `area`, shallowest first, without the area itself and without the
// empty path: "src/engine/prompt" gives "src", "src/engine".
std::vector<std::string> area_ancestors(std::string_view area) {
  std::vector<std::string> components;
  const bool absolute = area.starts_with('/');
  for (std::string_view rest = area; !rest.empty();) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    // "." counts only as a leading component, as path parsing treats it.
    if (!part.empty() && (part != "." || (components.empty() && !absolute))) components.emplace_back(part);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  std::vector<std::string> ancestors;
  std::string prefix = absolute ? "/" : "";
  if (absolute) ancestors.push_back("/");
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    prefix += (prefix.empty() || prefix == "/" ? "" : "/") + components[i];
    ancestors.push_back(prefix);
  }
  if (components.empty()) ancestors.clear();
  return ancestors;
}

// The path of `name` in the folder `ancestor` relative to the root, without "." parts.
std::string relative_path(std::string_view ancestor, std::string_view name) {
  while (ancestor.starts_with("./")) ancestor.remove_prefix(2);
  if (ancestor == ".") ancestor = {};
  return ancestor.empty() ? std::string(name) : std::string(ancestor) + "/" + std::string(name);
}

// `path` relative to `root`, component by component; absent when it is not below it.
std::optional<std::string> relative_to(std::string_view path, std::string_view root) {
  const auto path_parts = path_components(path);
  const auto root_parts = path_components(root);
  if (path_parts.size() < root_parts.size() || !std::equal(root_parts.begin(), root_parts.end(), path_parts.begin()))
    return std::nullopt;
  std::string relative;
  for (std::size_t i = root_parts.size(); i < path_parts.size(); ++i)
    relative.append(relative.empty() ? "" : "/").append(path_parts[i]);
  return relative;
}

bool is_lock_file(std::string_view name) {
  for (std::string_view lock : {"uv.lock", "yarn.lock", "Cargo.lock", "poetry.lock", "Gemfile.lock", "composer.lock",
                                "pnpm-lock.yaml", "package-lock.json"})
    if (name == lock) return true;
  return false;
}

// Where an explicit entry points: as given (relative ones below the root), or without its
// leading "./" when that is what exists. Absent when neither exists.
std::optional<std::string> resolve_entry(const std::string& repo_root, std::string_view entry) {
  const auto resolve = [&](std::string_view text) {
    return text.starts_with('/') ? std::string(text) : below(repo_root, text).string();
  };
  std::string resolved = resolve(entry);
  if (path_exists(resolved)) return resolved;
  if (!entry.starts_with("./")) return std::nullopt;
  while (entry.starts_with("./")) entry.remove_prefix(2);
  resolved = resolve(entry);
  if (path_exists(resolved)) return resolved;
  return std::nullopt;
}

std::string canonical_or_same(const std::string& path) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(path, error);
  return error ? path : canonical.string();
}

}  // namespace

std::vector<DocFile> gather_explicit_files(const std::string& repo_root, const std::vector<std::string>& files) {
  std::vector<DocFile> docs;
  if (files.empty()) return docs;
  const RepositoryBounds bounds(repo_root);
  std::string_view matcher_root = repo_root;
  if (matcher_root.starts_with("./")) matcher_root.remove_prefix(2);
  const GitignoreMatcher matcher = GitignoreMatcher::from_file(below(std::string(matcher_root), ".gitignore"));
  std::set<std::string> taken;
  for (const std::string& entry : files) {
    const std::optional<std::string> resolved = resolve_entry(repo_root, entry);
    if (!resolved || !regular_file_exists(*resolved) || !bounds.contains(*resolved)) continue;
    const auto parts = path_components(*resolved);
    if (std::find(parts.begin(), parts.end(), ".vr") != parts.end()) continue;
    if (parts.empty() || is_lock_file(parts.back())) continue;
    const std::optional<std::string> relative = relative_to(*resolved, repo_root);
    if (relative && matcher.is_ignored(*relative, false)) continue;
    if (!taken.insert(canonical_or_same(*resolved)).second) continue;
    auto content = read_file(*resolved);
    if (!content || content->find('\0') != std::string::npos || !is_valid_utf8(*content)) continue;
    docs.push_back(DocFile{lossy_utf8(relative.value_or(*resolved)), std::move(*content), "diff_files"});
  }
  return docs;
}

std::expected<std::vector<DocFile>, SystemError> gather_documents(const std::string& repo_root,
                                                                  const std::optional<std::string>& wave) {
  std::vector<DocFile> docs;
  const RepositoryBounds bounds(repo_root);
  const std::filesystem::path scratch = below(repo_root, "scratch");
  if (directory_exists(scratch) && bounds.contains(scratch)) {
    std::set<FolderIdentity> entered;
    if (auto walked = walk_scratch(scratch, "scratch", bounds, entered, docs); !walked)
      return std::unexpected(walked.error());
  }
  if (wave) {
    if (auto roadmap = gather_roadmap(repo_root, *wave, bounds, docs); !roadmap)
      return std::unexpected(roadmap.error());
  }
  auto top_level = markdown_files(repo_root.empty() ? std::filesystem::path(".") : std::filesystem::path(repo_root),
                                  bounds);
  if (!top_level) return std::unexpected(top_level.error());
  for (const DirectoryEntry& file : *top_level) append_if_readable(docs, file.path, file.name, "docs");
  return docs;
}

std::vector<DocFile> gather_area_documents(const std::string& repo_root, const std::string& area) {
  std::vector<DocFile> docs;
  const RepositoryBounds bounds(repo_root);
  std::set<std::string> taken;
  for (const std::string& ancestor : area_ancestors(area)) {
    const std::filesystem::path folder =
        ancestor.starts_with('/') ? std::filesystem::path(ancestor) : below(repo_root, ancestor);
    if (!directory_exists(folder) || !bounds.contains(folder)) continue;
    auto files = markdown_files(folder, bounds);
    if (!files) continue;
    for (const DirectoryEntry& file : *files) {
      const std::string relative = ancestor.starts_with('/') ? file.path.string() : relative_path(ancestor, file.name);
      if (!taken.insert(relative).second) continue;
      append_if_readable(docs, file.path, relative, "area");
    }
  }
  return docs;
}

}  // namespace vantorel::engine
