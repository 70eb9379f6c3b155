#include "engine/prompt/steps.h"

#include <algorithm>

#include "base/events.h"
#include "base/files.h"
#include "base/home.h"
#include "base/log.h"
#include "base/result.h"
#include "base/text.h"
#include "engine/config/allowed_commands.h"
#include "engine/config/yaml_values.h"
#include "engine/prompt/library.h"

namespace vantorel::engine {
namespace {

using yaml::Kind;

// A direction list: one text, or the texts of a sequence (other items skipped).
std::vector<std::string> names_of(const std::optional<yaml::Node>& value) {
  std::vector<std::string> names;
  if (!value) return names;
  const Kind kind = yaml::kind_of(*value);
  if (kind == Kind::string) names.emplace_back(value->text());
  if (kind == Kind::sequence)
    for (const yaml::Node& item : value->items())
      if (yaml::kind_of(item) == Kind::string) names.emplace_back(item.text());
  return names;
}

void read_front_matter(const yaml::Node& document, StepText& step) {
  if (yaml::kind_of(document) != Kind::mapping) return;
  if (auto mode = yaml::value_of(document, "mode"); mode && yaml::kind_of(*mode) == Kind::string)
    step.mode = std::string(mode->text());
  if (auto interactive = yaml::value_of(document, "interactive");
      interactive && yaml::kind_of(*interactive) == Kind::boolean)
    step.interactive = yaml::boolean_of(*interactive);
  if (auto working = yaml::value_of(document, "working_changes"); working && yaml::kind_of(*working) == Kind::boolean)
    step.working_changes = yaml::boolean_of(*working);
  for (std::string& command : names_of(yaml::value_of(document, "allow")))
    if (is_allowed_command(command)) step.allow.push_back(std::move(command));
  if (auto review = yaml::value_of(document, "review"); review && yaml::kind_of(*review) == Kind::boolean)
    step.review = yaml::boolean_of(*review);
  step.directions = names_of(yaml::value_of(document, "directions"));
  if (step.directions.empty()) step.directions = names_of(yaml::value_of(document, "direction"));
}

Step step_named(std::string_view name, StepText text, StepScope scope) {
  return Step{std::string(name),    std::move(text.directions), std::move(text.mode),
              std::move(text.body), text.interactive,           text.working_changes,
              text.review,          std::move(text.allow),      scope};
}

bool is_level(std::string_view level) {
  return !level.empty() && level != "." && level != ".." && level.find('/') == std::string_view::npos &&
         level.find('\0') == std::string_view::npos;
}

// A step or direction is named, never given as a path: a name with "/" (or "." or "..")
// could reach any file the user can read and hand it to an agent. A step name's ":"
// separates folder levels (team:check is team/check.md, as claude names its commands),
// each of them a name by the same rule.
std::expected<void, PromptError> check_step_name(std::string_view name) {
  bool valid = !name.empty();
  for (std::size_t start = 0; valid && start <= name.size();) {
    const std::size_t end = std::min(name.find(':', start), name.size());
    valid = is_level(name.substr(start, end - start));
    start = end + 1;
  }
  if (valid) return {};
  return std::unexpected(PromptError{PromptError::Kind::invalid_step,
                                     "'" + std::string(name) +
                                         "' is not a step name: names hold no \"/\", and no part of them between "
                                         "\":\" is empty, \".\" or \"..\""});
}

std::expected<void, PromptError> check_direction_name(std::string_view name) {
  if (is_level(name)) return {};
  return std::unexpected(PromptError{PromptError::Kind::invalid_direction,
                                     "'" + std::string(name) +
                                         "' is not a direction name: names hold no \"/\" and are not \".\" or "
                                         "\"..\""});
}

// The file of the step `name` below a steps folder: team:check is team/check.md.
std::string step_file(std::string_view name) {
  std::string file(name);
  std::ranges::replace(file, ':', '/');
  return file + ".md";
}

// Where a candidate file lives: in the repository (read through the prompt's files, so
// that a link cannot hand out .git/config or an ignored file) or in the user's own home
// (whose links are the user's).
struct Candidate {
  std::filesystem::path path;
  bool in_repository;
  StepScope scope() const { return in_repository ? StepScope::repository : StepScope::home; }
};

// The system's words for a file that could not be read, after the file's name.
PromptError unreadable(const std::filesystem::path& path, std::string_view reason) {
  return PromptError{PromptError::Kind::io, path.string() + ": " + std::string(reason)};
}

// Reads one candidate file: absent when it does not exist or is a folder (said, and the
// next place is looked in), else its text, invalid (a repository file where a prompt must
// not take it from) or an io error naming the file.
std::expected<std::optional<std::string>, PromptError> read_candidate(const Candidate& candidate, PromptFiles& files,
                                                                      PromptError::Kind invalid) {
  const std::filesystem::path& path = candidate.path;
  if (!path_exists(path)) return std::nullopt;
  if (directory_exists(path)) {
    warn_folder_named_like_a_file(path, invalid == PromptError::Kind::invalid_step ? "step" : "direction");
    return std::nullopt;
  }
  if (!candidate.in_repository) {
    auto text = read_text_file(path);
    if (!text) return std::unexpected(unreadable(path, text.error().message));
    return std::optional<std::string>(std::move(*text));
  }
  auto text = files.read(path);
  if (text) return std::optional<std::string>(std::move(*text));
  const FileRefusal& refusal = text.error();
  if (refusal.by_rule())
    return std::unexpected(PromptError{invalid, path.string() + " " + refusal.reason + "; not read"});
  if (refusal.kind == FileRefusal::Kind::missing) return std::nullopt;
  return std::unexpected(unreadable(path, refusal.reason));
}

// The repository's candidate files of the step `name`.
std::vector<std::filesystem::path> repository_step_files(std::string_view name,
                                                         const std::filesystem::path& repo_root) {
  const std::string file = step_file(name);
  return {below(repo_root, ".vr/steps/" + file), below(repo_root, ".claude/commands/" + file)};
}

std::expected<Step, PromptError> parse_step(std::string_view name, std::string_view text, StepScope scope) {
  return step_named(name, VR_TRY(parse_step_text(text)), scope);
}

}  // namespace

void warn_folder_named_like_a_file(const std::filesystem::path& path, std::string_view what) {
  VR_LOG(events::prompt_target, log::Level::warn,
         "skipped a folder named like a " + std::string(what) + " file, not one",
         log::Field{"path", lossy_utf8(path.string())});
}

std::expected<StepText, PromptError> parse_step_text(std::string_view text) {
  StepText step;
  if (text.size() > 2 && text.starts_with("---")) {
    const std::size_t closing = text.find("---", 3);
    if (closing != std::string_view::npos) {
      auto document = yaml::load_document(text.substr(3, closing - 3));
      if (!document) return std::unexpected(PromptError{PromptError::Kind::invalid_step, document.error()});
      read_front_matter(*document, step);
      std::string_view body = text.substr(closing + 3);
      if (body.starts_with('\n')) body.remove_prefix(1);
      step.body = body;
      return step;
    }
  }
  step.body = text;
  return step;
}

void note_repository_files(const std::optional<std::string>& step, const std::filesystem::path& repo_root,
                           PromptFiles& files) {
  if (step && check_step_name(*step))
    for (const std::filesystem::path& path : repository_step_files(*step, repo_root)) files.note(path);
  // Which directions a step names is known only once it is read: all of them are noted.
  if (auto entries = list_directory(below(repo_root, ".vr/directions")))
    for (const DirectoryEntry& entry : *entries)
      if (extension_of(entry.name) == "md") files.note(entry.path);
}

std::expected<Step, PromptError> load_step(std::string_view name, const std::filesystem::path& repo_root,
                                           PromptFiles& files) {
  VR_TRY(check_step_name(name));
  const std::string file = step_file(name);
  std::vector<Candidate> candidates;
  for (std::filesystem::path& path : repository_step_files(name, repo_root))
    candidates.push_back({std::move(path), true});
  if (const auto home = home_directory()) {
    candidates.push_back({below(*home, ".vr/steps/" + file), false});
    candidates.push_back({below(*home, ".claude/commands/" + file), false});
  }
  for (const Candidate& candidate : candidates) {
    auto text = read_candidate(candidate, files, PromptError::Kind::invalid_step);
    if (!text) return std::unexpected(text.error());
    if (*text) return parse_step(name, **text, candidate.scope());
  }
  if (const auto builtin = builtin_step(name)) return parse_step(name, *builtin, StepScope::builtin);
  return std::unexpected(PromptError{PromptError::Kind::step_not_found, std::string(name)});
}

std::expected<Direction, PromptError> load_direction(std::string_view name, const std::filesystem::path& repo_root,
                                                     PromptFiles& files) {
  VR_TRY(check_direction_name(name));
  const std::filesystem::path file = below(repo_root, ".vr/directions/" + std::string(name) + ".md");
  auto text = read_candidate({file, true}, files, PromptError::Kind::invalid_direction);
  if (!text) return std::unexpected(text.error());
  if (*text) return Direction{std::string(name), std::move(**text), file.string()};
  if (const auto builtin = builtin_direction(name))
    return Direction{std::string(name), std::string(*builtin), "builtin:" + std::string(name)};
  return std::unexpected(PromptError{PromptError::Kind::direction_not_found, std::string(name)});
}

}  // namespace vantorel::engine
