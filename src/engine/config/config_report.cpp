/*
 * Builds a report of the configuration files for display. Each file is first read alone by
 * examine, which records its state, error and unknown keys and collects its top-level key names.
 * The merged load then supplies the values in use and the trust decision. Finally origin_of
 * replays the loader's merge rules on key names only, so every key in config_keys is tagged with
 * where its value came from.
 */
#include "engine/config/config_report.h"

#include <algorithm>
#include <array>

#include "base/files.h"
#include "base/home.h"
#include "engine/config/yaml_values.h"

namespace vantorel::engine {
namespace {

// The top-level keys of Config in declaration order.
constexpr std::array<std::string_view, 27> config_keys{
    "agent_model",   "agent_idle_timeout",
    "yolo",          "chrome",
    "push",          "pr",
    "land",          "context",
    "exclude",       "ide",
    "interactive",   "include_vantorel_doc",
    "vrdocs",        "diff",
    "diff_files",    "paste",
    "direction",     "area",
    "summaries",     "summary_tokens",
    "skill_sources", "branch_names",
    "lint_check",    "autoprune",
    "budgets",       "allow",
    "review",
};

// What one file contributes to the merge: whether it is a mapping, and its top-level keys
// with whether each value is a sequence.
struct FileKeys {
  // Set only by keys_of, which runs only for a file that loaded with content; absent, broken and
  // empty files leave it false, so origin_of ignores them.
  bool present = false;
  bool mapping = false;
  // Each key name paired with whether its value is a sequence; origin_of needs this to tell a list
  // that extends from one that replaces.
  std::vector<std::pair<std::string, bool>> keys;

  const std::pair<std::string, bool>* find(std::string_view key) const {
    const auto found = std::find_if(keys.begin(), keys.end(), [&](const auto& entry) { return entry.first == key; });
    return found == keys.end() ? nullptr : &*found;
  }
};

// A document that is not a mapping still counts as present with no keys, so origin_of can let it
// replace the other file whole.
FileKeys keys_of(const std::string& text) {
  FileKeys file{.present = true};
  auto document = yaml::load_document(text);
  if (!document || yaml::kind_of(*document) != yaml::Kind::mapping) return file;
  file.mapping = true;
  for (const auto& entry : document->entries())
    if (auto key = yaml::key_text(entry.first))
      file.keys.emplace_back(std::move(*key), yaml::kind_of(entry.second) == yaml::Kind::sequence);
  return file;
}

// Reads one file as the loader does, alone; fills its report and returns its keys.
FileKeys examine(ConfigFileReport& report) {
  // Every early return gives a default FileKeys, so that file contributes no origins.
  if (!path_exists(report.path)) return {};
  auto content = read_file_limited(report.path, config_size_limit);
  if (!content) {
    report.state = ConfigFileState::broken;
    report.error = report.path.string() + ": " + content.error().message;
    return {};
  }
  auto config = config_from_text(*content, report.path.string());
  if (!config) {
    report.state = ConfigFileState::broken;
    report.error = config.error().display();
    return {};
  }
  // An empty or blank file parses to no configuration and stays absent.
  if (!*config) return {};
  report.state = ConfigFileState::loaded;
  report.unknown_keys = unknown_config_keys(*content);
  return keys_of(*content);
}

// Which files' gated keys the merge kept.
struct GatedKept {
  bool home;
  bool repository;
};

// The merge rules of the loader, applied to key names only.
ConfigOrigin origin_of(std::string_view key, const FileKeys& home, const FileKeys& repository, GatedKept kept) {
  // A file that is not a mapping replaces the other whole (the repository's wins).
  const bool home_counts = home.mapping && !(repository.present && !repository.mapping);
  const bool gated = is_gated_key(key);
  const auto* in_home = home_counts && (kept.home || !gated) ? home.find(key) : nullptr;
  const auto* in_repository = repository.mapping && (kept.repository || !gated) ? repository.find(key) : nullptr;
  // Both is reported only when each file's value is a sequence and the key extends lists; if
  // either value is not a sequence, the repository's value wins.
  if (in_home && in_repository && extends_lists(key) && in_home->second && in_repository->second)
    return ConfigOrigin::both;
  if (in_repository) return ConfigOrigin::repository;
  if (in_home) return ConfigOrigin::home;
  return ConfigOrigin::default_value;
}

}  // namespace

ConfigReport config_report(const std::optional<std::filesystem::path>& home,
                           const std::optional<std::filesystem::path>& repo_root) {
  ConfigReport report;
  report.home.path = home ? *home / ".vr" / "config.yaml" : std::filesystem::path(".vr") / "config.yaml";
  const FileKeys home_keys = examine(report.home);
  FileKeys repository_keys;
  if (repo_root) {
    report.repository = ConfigFileReport{.path = *repo_root / ".vr" / "config.yaml"};
    repository_keys = examine(*report.repository);
  }

  ConfigLoad load = load_config_and_trust(home, repo_root);
  report.trust = std::move(load.trust);
  if (!load.config) report.error = load.config.error().display();
  if (load.config && *load.config) report.config = std::move(**load.config);
  // The home file's gated keys count only when a home is given. The repository's count only once
  // it is trusted, which mirrors load_config_and_trust.
  const GatedKept kept{home.has_value(), report.trust.state == TrustState::trusted};
  for (std::string_view key : config_keys)
    report.origins.push_back(
        {key, report.error ? ConfigOrigin::default_value : origin_of(key, home_keys, repository_keys, kept)});
  return report;
}

ConfigReport config_report(const std::optional<std::filesystem::path>& repo_root) {
  return config_report(home_directory(), repo_root);
}

const char* config_origin_name(ConfigOrigin origin) {
  switch (origin) {
    case ConfigOrigin::default_value: return "default";
    case ConfigOrigin::home: return "home";
    case ConfigOrigin::repository: return "repository";
    case ConfigOrigin::both: return "home+repository";
  }
  // Reached only for a value outside the enumerators.
  return "default";
}

const char* config_file_state_name(ConfigFileState state) {
  switch (state) {
    case ConfigFileState::absent: return "absent";
    case ConfigFileState::loaded: return "loaded";
    case ConfigFileState::broken: return "broken";
  }
  return "absent";
}

}  // namespace vantorel::engine
