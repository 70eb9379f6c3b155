// The merged configuration of `.vr/config.yaml` in the home directory and in the
// repository root. Read afresh by every operation that needs it; a broken file means
// the built-in defaults, never a failed operation.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/config/trust.h"
#include "engine/config/yaml_document.h"

namespace vantorel::engine {

struct IdeConfig {
  bool warp = true;
  bool cursor = true;
  std::optional<std::string> workspace;
};

struct BudgetConfig {
  std::uint64_t area = 0;
  std::uint64_t docs = 0;
  std::uint64_t diff = 0;
  std::uint64_t review = 0;
};

struct ReviewConfig {
  // Reviewers without write access whose comments still go into prompts (logins).
  std::vector<std::string> authors;
};

struct SummaryConfig {
  std::string path;
  std::optional<std::uint64_t> tokens;
  std::string model = "gemini";
};

struct SkillSourceConfig {
  std::string name;
  std::optional<std::string> prefix;
  std::string path;
};

inline constexpr const char* default_branch_schema = "{user}.{name}.{timestamp}.{words}";

struct BranchNameConfig {
  std::string schema = default_branch_schema;
};

struct AutopruneConfig {
  bool enabled = false;
  std::uint64_t poll_interval_seconds = 0;
};

struct Config {
  std::string agent_model = "claude:opus";
  // Seconds a headless agent may send nothing before it is ended (engine/agent/idle_timeout.h);
  // zero: no deadline.
  std::uint64_t agent_idle_timeout = 600;
  bool yolo = false;
  bool chrome = false;
  bool push = false;
  bool pr = false;
  std::string land = "gh";
  std::vector<std::string> context;
  std::vector<std::string> exclude;
  IdeConfig ide;
  std::vector<std::string> interactive;
  bool include_vantorel_doc = true;
  bool vrdocs = true;
  bool diff = false;
  bool diff_files = true;
  bool paste = false;
  std::optional<std::vector<std::string>> direction;
  std::optional<std::string> area;
  std::vector<SummaryConfig> summaries;
  std::uint64_t summary_tokens = 10000;
  std::vector<SkillSourceConfig> skill_sources;
  std::optional<BranchNameConfig> branch_names;
  std::optional<std::string> lint_check;
  AutopruneConfig autoprune;
  BudgetConfig budgets;
  // Commands a headless agent that edits files may also run (allowed_commands.h).
  std::vector<std::string> allow;
  ReviewConfig review;
};

// Whether the repository file's list under `key` extends the home file's rather than
// replacing it.
bool extends_lists(std::string_view key);

// Files larger than this are refused as broken before they are read: configuration files
// are a few hundred bytes, and the YAML reader takes no longer text.
inline constexpr std::uint64_t config_size_limit = yaml::size_limit;

// A load of both files, and what it decided about the repository file's trust.
struct ConfigLoad {
  std::expected<std::optional<Config>, EngineError> config;
  RepositoryTrust trust;
};

// Loads and merges the two files as load_config_files does, and says what it decided about
// the repository file's trust. Its gated keys (trust.h) are left out of the merge unless the
// user trusted its content; so are the home file's when there is no home (the relative
// file is then the working directory's).
ConfigLoad load_config_and_trust(const std::optional<std::filesystem::path>& home,
                                 const std::optional<std::filesystem::path>& repo_root);

// Loads and merges the global file (under `home`, or the relative `.vr/config.yaml` when
// `home` is absent) and, when `repo_root` is given, the project file, whose gated keys
// count only once the user trusted it (load_config_and_trust). Nothing found gives an
// empty optional; a broken file gives its error, a message ("YAML parse error in {path}:
// ...", "Config validation error: ...", or "{path}: " and the system's read error).
[[nodiscard]] std::expected<std::optional<Config>, EngineError> load_config_files(
    const std::optional<std::filesystem::path>& home, const std::optional<std::filesystem::path>& repo_root);

// load_config_files with the user's home directory.
[[nodiscard]] std::expected<std::optional<Config>, EngineError> load_config(
    const std::optional<std::filesystem::path>& repo_root);

// One configuration text on its own, read as if it were the only file; `path` names it in
// parse errors.
[[nodiscard]] std::expected<std::optional<Config>, EngineError> config_from_text(
    std::string_view text, const std::string& path = "config.yaml");

// A key the configuration does not know (a misspelling, most often): where it is, and the
// known key closest to it when one is close.
struct UnknownConfigKey {
  std::string key;  // its path: "pushh", "budgets.aera", "summaries[1].tokns"
  int line = 0;     // one-based position in the file
  int column = 0;
  std::string closest;  // empty when no known key is close
};

// The unknown keys of one configuration text, in document order; none when it does not
// parse (that is an error of its own).
std::vector<UnknownConfigKey> unknown_config_keys(std::string_view text);

// The loaded configuration, or the defaults when nothing was found or anything failed.
Config config_or_default(const std::optional<std::filesystem::path>& repo_root);

}  // namespace vantorel::engine
