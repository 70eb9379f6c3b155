// Step and direction resolution: repository files first, then (for steps) the home
// directory, then the built-in library.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/prompt/components.h"
#include "engine/prompt/errors.h"
#include "engine/prompt/prompt_file.h"

namespace vantorel::engine {

// A step text split into its front-matter values and its body.
struct StepText {
  std::vector<std::string> directions;
  std::optional<std::string> mode;
  std::optional<bool> interactive;
  std::optional<bool> working_changes;
  std::vector<std::string> allow;  // entries that have the form of allowed_commands.h; others are left out
  std::optional<bool> review;
  std::string body;
};

// Splits the front matter ("---" ... "---") off `text`. Fails with invalid step and the
// YAML reader's message when the front matter does not parse; values of the wrong type are
// ignored.
[[nodiscard]] std::expected<StepText, PromptError> parse_step_text(std::string_view text);

// Says, as a warning naming it, that `path`, named like a step or direction file (`what`:
// "step" or "direction"), is a folder and was passed over.
void warn_folder_named_like_a_file(const std::filesystem::path& path, std::string_view what);

// Notes in `files` the repository files load_step (for `step`) and load_direction may
// read, so that they are asked about with the prompt's other files.
void note_repository_files(const std::optional<std::string>& step, const std::filesystem::path& repo_root,
                           PromptFiles& files);

// The step `name` from {repo_root}/.vr/steps, {repo_root}/.claude/commands (read through
// `files`), the same two under the home directory, then the built-ins; a ":" of the name
// separates folder levels (team:check is team/check.md). A folder named like the file is
// passed over with a warning. Fails with step not found, io error naming the file (a
// candidate exists but cannot be read as UTF-8 text) or invalid step (bad front matter, a
// name that is a path, a repository file that `files` refuses: one leading outside the
// repository or into .git, ignored or excluded).
[[nodiscard]] std::expected<Step, PromptError> load_step(std::string_view name, const std::filesystem::path& repo_root,
                                                         PromptFiles& files);

// The direction `name` from {repo_root}/.vr/directions (read through `files`), then the
// built-ins; a folder named like the file is passed over with a warning. Fails with
// direction not found, io error naming the file, or invalid direction (a name that is a
// path, a file that `files` refuses by its rule).
[[nodiscard]] std::expected<Direction, PromptError> load_direction(std::string_view name,
                                                                   const std::filesystem::path& repo_root,
                                                                   PromptFiles& files);

}  // namespace vantorel::engine
