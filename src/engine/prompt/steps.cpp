#include "engine/prompt/steps.h"

#include "base/files.h"
#include "base/home.h"
#include "base/result.h"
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
  step.directions = names_of(yaml::value_of(document, "directions"));
  if (step.directions.empty()) step.directions = names_of(yaml::value_of(document, "direction"));
}

Step step_named(std::string_view name, StepText text, StepScope scope) {
  return Step{std::string(name), std::move(text.directions), std::move(text.mode),  std::move(text.body),
              text.interactive,  text.working_changes,       std::move(text.allow), scope};
}

// A step or direction is named, never given as a path: a name with "/" (or "." or "..")
// could reach any file the user can read and hand it to an agent.
std::expected<void, PromptError> check_name(std::string_view name, PromptError::Kind invalid, std::string_view what) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return std::unexpected(PromptError{invalid, "'" + std::string(name) + "' is not a " + std::string(what) +
                                                    " name: names hold no \"/\" and are not \".\" or \"..\""});
  return {};
}

// Where a candidate file lives: in the repository (read through the prompt's files, so
// that a link cannot hand out .git/config or an ignored file) or in the user's own home
// (whose links are the user's).
struct Candidate {
  std::filesystem::path path;
  bool in_repository;
  StepScope scope() const { return in_repository ? StepScope::repository : StepScope::home; }
};

// Reads one candidate file: absent when it does not exist, else its text, invalid (a
// repository file where a prompt must not take it from) or an io error.
std::expected<std::optional<std::string>, PromptError> read_candidate(const Candidate& candidate, PromptFiles& files,
                                                                      PromptError::Kind invalid) {
  const std::filesystem::path& path = candidate.path;
  if (!path_exists(path)) return std::nullopt;
  if (!candidate.in_repository) {
    auto text = read_text_file(path);
    if (!text) return std::unexpected(PromptError{PromptError::Kind::io, text.error().message});
    return std::optional<std::string>(std::move(*text));
  }
  auto text = files.read(path);
  if (text) return std::optional<std::string>(std::move(*text));
  const FileRefusal& refusal = text.error();
  if (refusal.by_rule())
    return std::unexpected(PromptError{invalid, path.string() + " " + refusal.reason + "; not read"});
  if (refusal.kind == FileRefusal::Kind::missing) return std::nullopt;
  return std::unexpected(PromptError{PromptError::Kind::io, refusal.reason});
}

// The repository's candidate files of the step `name`.
std::vector<std::filesystem::path> repository_step_files(std::string_view name,
                                                         const std::filesystem::path& repo_root) {
  const std::string file = std::string(name) + ".md";
  return {below(repo_root, ".vr/steps/" + file), below(repo_root, ".claude/commands/" + file)};
}

std::expected<Step, PromptError> parse_step(std::string_view name, std::string_view text, StepScope scope) {
  auto parsed = parse_step_text(text);
  if (!parsed) return std::unexpected(PromptError{PromptError::Kind::invalid_step, parsed.error()});
  return step_named(name, std::move(*parsed), scope);
}

}  // namespace

std::expected<StepText, std::string> parse_step_text(std::string_view text) {
  StepText step;
  if (text.size() > 2 && text.starts_with("---")) {
    const std::size_t closing = text.find("---", 3);
    if (closing != std::string_view::npos) {
      auto document = yaml::load_document(text.substr(3, closing - 3));
      if (!document) return std::unexpected(document.error());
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
  if (step && check_name(*step, PromptError::Kind::invalid_step, "step"))
    for (const std::filesystem::path& path : repository_step_files(*step, repo_root)) files.note(path);
  // Which directions a step names is known only once it is read: all of them are noted.
  if (auto entries = list_directory(below(repo_root, ".vr/directions")))
    for (const DirectoryEntry& entry : *entries)
      if (extension_of(entry.name) == "md") files.note(entry.path);
}

std::expected<Step, PromptError> load_step(std::string_view name, const std::filesystem::path& repo_root,
                                           PromptFiles& files) {
  VR_TRY(check_name(name, PromptError::Kind::invalid_step, "step"));
  const std::string file = std::string(name) + ".md";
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
  VR_TRY(check_name(name, PromptError::Kind::invalid_direction, "direction"));
  const std::filesystem::path file = below(repo_root, ".vr/directions/" + std::string(name) + ".md");
  auto text = read_candidate({file, true}, files, PromptError::Kind::invalid_direction);
  if (!text) return std::unexpected(text.error());
  if (*text) return Direction{std::string(name), std::move(**text), file.string()};
  if (const auto builtin = builtin_direction(name))
    return Direction{std::string(name), std::string(*builtin), "builtin:" + std::string(name)};
  return std::unexpected(PromptError{PromptError::Kind::direction_not_found, std::string(name)});
}

}  // namespace vantorel::engine
