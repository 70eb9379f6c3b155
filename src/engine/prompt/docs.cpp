/*
 * Lists the Markdown documents and named files a prompt may include as DocCandidates, each pairing
 * a file on disk with the repository-relative path and the source label its DocFile gets. Folder
 * listings go through walk_folder with a policy that keeps links inside the repository root, and
 * an empty root stands for ".". list_documents chains scratch/, the wave's roadmap and the
 * top-level files and stops at the first listing error. list_area_documents and
 * list_explicit_files skip what they cannot list or resolve. note_documents and read_documents
 * then pass the candidates to PromptFiles, and read_documents keeps only the ones it returns
 * content for.
 */
#include "engine/prompt/docs.h"

#include <algorithm>
#include <set>

#include "base/files.h"
#include "base/result.h"
#include "base/text.h"
#include "base/walk.h"

namespace vantorel::engine {
namespace {

// Only an extension that extension_of gives as exactly "md" counts, because no case folding is
// done here.
bool is_markdown_name(std::string_view name) { return extension_of(name) == "md"; }

// Documents come from the repository only: a link (scratch/ref -> ../..), a wave or area
// name with "..", or an absolute area never brings in the home folder or any other place.
WalkOptions inside_repository(const std::string& repo_root, bool recursive) {
  // The walk is bounded by the root, or by "." when the root is empty. `recursive` is false for
  // single folders and true only for scratch/.
  return WalkOptions{.links = LinkPolicy::stay_inside,
                     .inside = repo_root.empty() ? std::filesystem::path(".") : std::filesystem::path(repo_root),
                     .recursive = recursive};
}

// A folder's Markdown regular files inside the repository, sorted by name.
std::expected<std::vector<WalkEntry>, SystemError> markdown_files(const std::filesystem::path& folder,
                                                                  const std::string& repo_root) {
  // Unlike list_scratch, only regular files are kept, and the folder is read one level deep.
  std::vector<WalkEntry> files;
  VR_TRY(walk_folder(folder, inside_repository(repo_root, false), [&](const WalkEntry& entry) {
    if (is_markdown_name(entry.name) && entry.is_regular_file) files.push_back(entry);
    return true;
  }));
  // Sorting by name makes the order independent of how the file system lists the folder.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return files;
}

// The path passes through lossy_utf8, so a name with invalid UTF-8 still yields text. `source` is
// stored as a pointer, and every caller here passes a string literal.
void add(std::vector<DocCandidate>& docs, const std::filesystem::path& file, std::string path, const char* source) {
  docs.push_back(DocCandidate{file, lossy_utf8(path), source});
}

// scratch/ in listing order, each Markdown file under its path in the repository (what an
// `exclude` pattern names).
std::expected<void, SystemError> list_scratch(const std::string& repo_root, std::vector<DocCandidate>& docs) {
  // A missing scratch/ adds nothing and is not an error.
  const std::filesystem::path scratch = below(repo_root, "scratch");
  if (!directory_exists(scratch)) return {};
  VR_TRY(walk_folder(scratch, inside_repository(repo_root, true), [&](const WalkEntry& entry) {
    // Any entry that is not a folder and has a .md name is taken. Its path is rebuilt from
    // scratch/, so "<root>/scratch/design/a.md" becomes "scratch/design/a.md".
    if (!entry.is_folder && is_markdown_name(entry.name))
      add(docs, entry.path, "scratch/" + entry.path.lexically_relative(scratch).string(), "scratch");
    return true;
  }));
  return {};
}

std::expected<void, SystemError> list_roadmap(const std::string& repo_root, const std::string& wave,
                                              std::vector<DocCandidate>& docs) {
  const std::filesystem::path folder = below(repo_root, "roadmap/" + wave);
  if (!directory_exists(folder)) return {};
  // The wave name goes into the path unchanged. With wave "w2", the files read as
  // "roadmap/w2/README.md" and so on.
  const std::string prefix = "roadmap/" + wave + "/";
  const std::vector<WalkEntry> files = VR_TRY(markdown_files(folder, repo_root));
  // README.md first, then the rest in name order.
  for (const WalkEntry& file : files)
    if (file.name == "README.md") add(docs, file.path, prefix + file.name, "roadmap");
  for (const WalkEntry& file : files)
    if (file.name != "README.md") add(docs, file.path, prefix + file.name, "roadmap");
  return {};
}

// The parents of `area`, shallowest first, without the area itself and without the
// empty path: "src/engine/prompt" gives "src", "src/engine".
std::vector<std::string> area_ancestors(std::string_view area) {
  const std::vector<std::string_view> components = path_components(area);
  std::vector<std::string> ancestors;
  std::string prefix;
  // The loop stops before the last component, so the area itself is never listed.
  // "src/engine/prompt" gives i = 0 and 1, which yields "src" and "src/engine". A one-component
  // area gives nothing.
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    // A leading "/" component is followed directly by the next one, giving "/src" and not "//src".
    if (!prefix.empty() && prefix != "/") prefix += '/';
    prefix += components[i];
    ancestors.push_back(prefix);
  }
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
  // The comparison is made whole component by whole component, so root "/repo" is not a parent of
  // "/repository/a.md", even though its text is a prefix of it.
  if (path_parts.size() < root_parts.size() || !std::equal(root_parts.begin(), root_parts.end(), path_parts.begin()))
    return std::nullopt;
  std::string relative;
  for (std::size_t i = root_parts.size(); i < path_parts.size(); ++i)
    relative.append(relative.empty() ? "" : "/").append(path_parts[i]);
  return relative;
}

bool is_lock_file(std::string_view name) {
  // This is an exact match on the base name, so a file like "sub/Cargo.lock" is caught through
  // parts.back().
  for (std::string_view lock : {"uv.lock", "yarn.lock", "Cargo.lock", "poetry.lock", "Gemfile.lock", "composer.lock",
                                "pnpm-lock.yaml", "package-lock.json"})
    if (name == lock) return true;
  return false;
}

// Where an explicit entry points: as given (relative ones below the root), or without its
// leading "./" when that is what exists. Absent when neither exists.
std::optional<std::string> resolve_entry(const std::string& repo_root, std::string_view entry) {
  const auto resolve = [&](std::string_view text) {
    // Absolute entries are kept as given, and relative ones are placed below the root.
    return text.starts_with('/') ? std::string(text) : below(repo_root, text).string();
  };
  std::string resolved = resolve(entry);
  if (path_exists(resolved)) return resolved;
  // Only an entry starting with "./" gets a second try, after every leading "./" has been
  // stripped, as in ".//./a.md" becoming "a.md".
  if (!entry.starts_with("./")) return std::nullopt;
  while (entry.starts_with("./")) entry.remove_prefix(2);
  resolved = resolve(entry);
  if (path_exists(resolved)) return resolved;
  return std::nullopt;
}

std::string canonical_or_same(const std::string& path) {
  std::error_code error;
  // canonical resolves links, "." and "..", so two spellings of one file give one key. On failure
  // the path text itself is the key.
  const std::filesystem::path canonical = std::filesystem::canonical(path, error);
  return error ? path : canonical.string();
}

}  // namespace

std::vector<DocCandidate> list_explicit_files(const std::string& repo_root, const std::vector<std::string>& files) {
  std::vector<DocCandidate> docs;
  // The bounds are built only when there is something to check.
  if (files.empty()) return docs;
  const FolderBounds repository(repo_root.empty() ? std::filesystem::path(".") : std::filesystem::path(repo_root));
  std::set<std::string> taken;
  for (const std::string& entry : files) {
    const std::optional<std::string> resolved = resolve_entry(repo_root, entry);
    // Entries that do not resolve, are not regular files, or lie outside the repository bounds are
    // dropped silently.
    if (!resolved || !regular_file_exists(*resolved) || !repository.contains(*resolved)) continue;
    const auto parts = path_components(*resolved);
    // Any component named ".vr" excludes the file, at any depth.
    if (std::find(parts.begin(), parts.end(), ".vr") != parts.end()) continue;
    if (parts.empty() || is_lock_file(parts.back())) continue;
    // Duplicates are checked after every other filter, so the first accepted spelling of a file
    // wins.
    if (!taken.insert(canonical_or_same(*resolved)).second) continue;
    // When the file is not below the root by components, its resolved path is used as the
    // displayed path.
    add(docs, *resolved, relative_to(*resolved, repo_root).value_or(*resolved), "diff_files");
  }
  return docs;
}

std::expected<std::vector<DocCandidate>, SystemError> list_documents(const std::string& repo_root,
                                                                     const std::optional<std::string>& wave) {
  std::vector<DocCandidate> docs;
  VR_TRY(list_scratch(repo_root, docs));
  // The roadmap comes after scratch/ and before the top-level files, which fixes their order in
  // the prompt.
  if (wave) VR_TRY(list_roadmap(repo_root, *wave, docs));
  // Top-level files are named by their bare file name, which is their path from the root.
  const std::vector<WalkEntry> top_level = VR_TRY(markdown_files(repo_root.empty() ? "." : repo_root, repo_root));
  for (const WalkEntry& file : top_level) add(docs, file.path, file.name, "docs");
  return docs;
}

std::vector<DocCandidate> list_area_documents(const std::string& repo_root, const std::string& area) {
  std::vector<DocCandidate> docs;
  std::set<std::string> taken;
  for (const std::string& ancestor : area_ancestors(area)) {
    const std::filesystem::path folder =
        ancestor.starts_with('/') ? std::filesystem::path(ancestor) : below(repo_root, ancestor);
    if (!directory_exists(folder)) continue;
    auto files = markdown_files(folder, repo_root);
    // A folder that cannot be listed is skipped, unlike in list_documents, where such a failure
    // ends the call.
    if (!files) continue;
    for (const WalkEntry& file : *files) {
      // A file's path is the ancestor joined with its name, so "./src" and "src" give the same key
      // for the duplicate check.
      const std::string relative = ancestor.starts_with('/') ? file.path.string() : relative_path(ancestor, file.name);
      if (!taken.insert(relative).second) continue;
      add(docs, file.path, relative, "area");
    }
  }
  return docs;
}

void note_documents(const std::vector<DocCandidate>& candidates, PromptFiles& files) {
  // Every candidate is noted before any is read, so PromptFiles can answer for all of them
  // together.
  for (const DocCandidate& candidate : candidates) files.note(candidate.file);
}

std::vector<DocFile> read_documents(const std::vector<DocCandidate>& candidates, PromptFiles& files) {
  std::vector<DocFile> docs;
  docs.reserve(candidates.size());
  for (const DocCandidate& candidate : candidates)
    if (auto content = files.read(candidate.file))
      docs.push_back(DocFile{candidate.path, std::move(*content), candidate.source});
  return docs;
}

}  // namespace vantorel::engine
