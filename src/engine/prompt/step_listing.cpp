#include "engine/prompt/step_listing.h"

#include <algorithm>

#include "base/files.h"
#include "base/home.h"
#include "base/text.h"
#include "base/walk.h"
#include "engine/prompt/prompt_file.h"
#include "engine/prompt/steps.h"
#include "resources/embedded.h"

namespace vantorel::engine {
namespace {

enum class Kind { step, direction };

// The first line that is neither blank nor a Markdown heading, trimmed.
std::string summary_of(std::string_view body) {
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    const std::string_view line = trim(body.substr(0, end));
    if (!line.empty() && !line.starts_with('#') && line != "---") return std::string(line);
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  return {};
}

void describe(ListedName& entry, Kind kind, std::string_view text) {
  if (kind == Kind::direction) {
    entry.summary = summary_of(text);
    return;
  }
  auto parsed = parse_step_text(text);
  if (!parsed) return;
  entry.interactive = parsed->interactive;
  entry.summary = summary_of(parsed->body);
}

// One place's names go after the earlier places', sorted by name.
void append_sorted(std::vector<ListedName>& names, std::vector<ListedName> found) {
  std::sort(found.begin(), found.end(), [](const ListedName& a, const ListedName& b) { return a.name < b.name; });
  names.insert(names.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

// The name a file below a steps folder is run by: its path's levels joined by ":", without
// ".md" (team/check.md is team:check). Absent for a name lookup could not reach: a level
// that holds ":" itself, or nothing before ".md".
std::optional<std::string> step_name_of(const std::filesystem::path& relative) {
  std::string name;
  for (const std::string_view level : path_components(relative.native())) {
    if (level.find(':') != std::string_view::npos) return std::nullopt;
    name.append(name.empty() ? "" : ":").append(level);
  }
  name.resize(name.size() - std::string_view(".md").size());
  if (name.empty() || name.ends_with(':')) return std::nullopt;
  return lossy_utf8(name);
}

// The "{name}.md" files of `root`/`folder`, sorted by name: a steps folder's subfolders
// too (their files named with ":", as claude names its commands), a directions folder's
// own files only. A folder named like such a file is passed over with a warning. A
// repository's files are read as a prompt reads them (`repository_files`): a folder linked
// out of the repository is not entered, and a file linked out of it or into .git is listed
// without a summary (running it says why it is refused); the home's links are the user's.
void add_folder(std::vector<ListedName>& names, Kind kind, const std::filesystem::path& root, std::string_view scope,
                std::string_view folder, PromptFiles* repository_files = nullptr) {
  const std::filesystem::path base = below(root, folder);
  if (!directory_exists(base)) return;
  const WalkOptions options{.links = repository_files ? LinkPolicy::stay_inside : LinkPolicy::follow,
                            .inside = root.empty() ? std::filesystem::path(".") : root,
                            .recursive = kind == Kind::step,
                            .skip_unreadable = true,
                            .show_links_outside = true};
  std::vector<ListedName> found;
  (void)walk_folder(base, options, [&](const WalkEntry& entry) {
    if (extension_of(entry.name) != "md") return true;
    if (entry.is_folder) {
      warn_folder_named_like_a_file(entry.path, kind == Kind::step ? "step" : "direction");
      return true;
    }
    const std::optional<std::string> name = step_name_of(entry.path.lexically_relative(base));
    if (!name || (kind == Kind::direction && name->find(':') != std::string::npos)) return true;
    ListedName listed{.name = *name,
                      .scope = std::string(scope),
                      .folder = std::string(folder),
                      .path = lossy_utf8(entry.path.string())};
    if (repository_files) {
      if (auto text = repository_files->read(entry.path)) describe(listed, kind, *text);
    } else if (auto text = read_text_file(entry.path)) {
      describe(listed, kind, *text);
    }
    found.push_back(std::move(listed));
    return true;
  });
  append_sorted(names, std::move(found));
}

void add_builtins(std::vector<ListedName>& names, Kind kind, std::span<const resources::EmbeddedFile> table) {
  std::vector<ListedName> found;
  for (const resources::EmbeddedFile& file : table) {
    ListedName listed{.name = std::string(file.name), .scope = "builtin", .path = "builtin:" + std::string(file.name)};
    describe(listed, kind, file.content);
    found.push_back(std::move(listed));
  }
  append_sorted(names, std::move(found));
}

}  // namespace

std::vector<ListedName> list_steps(const std::filesystem::path& repo_root) {
  std::vector<ListedName> names;
  PromptFiles files(repo_root, {});
  add_folder(names, Kind::step, repo_root, "repository", ".vr/steps", &files);
  add_folder(names, Kind::step, repo_root, "repository", ".claude/commands", &files);
  if (const auto home = home_directory()) {
    add_folder(names, Kind::step, *home, "home", ".vr/steps");
    add_folder(names, Kind::step, *home, "home", ".claude/commands");
  }
  add_builtins(names, Kind::step, resources::steps());
  return names;
}

std::vector<ListedName> list_directions(const std::filesystem::path& repo_root) {
  std::vector<ListedName> names;
  PromptFiles files(repo_root, {});
  add_folder(names, Kind::direction, repo_root, "repository", ".vr/directions", &files);
  add_builtins(names, Kind::direction, resources::directions());
  return names;
}

}  // namespace vantorel::engine
