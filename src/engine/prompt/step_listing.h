// Every step and direction name reachable from a repository, where each comes from, in
// the order lookup consults the places, so that the first entry of a name is the one
// used and the later ones are hidden by it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::engine {

struct ListedName {
  std::string name;
  std::string scope;                // "repository", "home" or "builtin"
  std::string folder;               // ".vr/steps", ".claude/commands", ".vr/directions"; empty for built-ins
  std::string path;                 // the file, or "builtin:{name}"
  std::optional<bool> interactive;  // a step's front-matter `interactive`; absent for directions
  std::string summary;              // the first line of the text that is not a heading; may be empty
};

// Steps: {repo_root}/.vr/steps, {repo_root}/.claude/commands, the same two under the home
// directory, then the built-ins; names sorted within each place. Folders that cannot be
// listed contribute nothing; a file that cannot be read or parsed is listed without
// front-matter values or summary (running it reports the failure).
std::vector<ListedName> list_steps(const std::filesystem::path& repo_root);

// Directions: {repo_root}/.vr/directions, then the built-ins.
std::vector<ListedName> list_directions(const std::filesystem::path& repo_root);

}  // namespace vantorel::engine
