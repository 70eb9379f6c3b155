// What the configuration files say and where each value comes from, for a front end that
// shows the configuration: the state of each file, the error that made the operations fall
// back to the defaults, the values they use, and the origin of every key.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/config/config.h"

namespace vantorel::engine {

enum class ConfigFileState { absent, loaded, broken };

struct ConfigFileReport {
  std::filesystem::path path;
  ConfigFileState state = ConfigFileState::absent;  // absent also for an empty or blank file
  std::string error;                                // why the file alone is broken; empty otherwise
  std::vector<UnknownConfigKey> unknown_keys;       // keys the configuration does not know
};

// Where a key's value comes from: the built-in default, one of the files, or both (a list
// of the home file extended by the repository file's).
enum class ConfigOrigin { default_value, home, repository, both };

struct ConfigKeyOrigin {
  std::string_view key;
  ConfigOrigin origin;
};

struct ConfigReport {
  ConfigFileReport home;
  std::optional<ConfigFileReport> repository;  // absent when no repository root was given
  std::optional<std::string> error;            // the load's error: when set, every value is a default
  Config config;                               // what the operations use (config_or_default)
  std::vector<ConfigKeyOrigin> origins;        // every top-level key, in declaration order
  RepositoryTrust trust;                       // of the repository file; not needed without one
};

// The report for the files under `home` (".vr/config.yaml" relative when absent) and
// `repo_root`. Never fails: broken files are described in the report.
ConfigReport config_report(const std::optional<std::filesystem::path>& home,
                           const std::optional<std::filesystem::path>& repo_root);

// config_report with the user's home directory.
ConfigReport config_report(const std::optional<std::filesystem::path>& repo_root);

const char* config_origin_name(ConfigOrigin origin);
const char* config_file_state_name(ConfigFileState state);

}  // namespace vantorel::engine
