/*
 * Reads the home and repository `.vr/config.yaml` files into one Config. Each file is loaded with
 * a size limit, checked for UTF-8 and parsed as YAML; a top-level mapping becomes a list of Entry
 * values. The repository's entries override the home file's key by key, except the list keys of
 * extends_lists, whose two sequences are read in turn. Each key is then converted through a table
 * of Key records that names the member it fills and the reader to use. Gated keys from an
 * untrusted repository file, or from a home file found without a home directory, are removed and
 * the combination is done again. unknown_config_keys separately lists unrecognised keys with the
 * closest known name.
 */
#include "engine/config/config.h"

#include <algorithm>
#include <array>
#include <span>
#include <variant>

#include "base/files.h"
#include "base/home.h"
#include "base/result.h"
#include "base/text.h"
#include "engine/config/allowed_commands.h"
#include "engine/config/yaml_values.h"

namespace vantorel::engine {
namespace {

using yaml::Kind;
using yaml::kind_of;
using Status = std::expected<void, std::string>;

// The value of one key. Usually one node; two sequences when the project file extends a
// list of the global file, read one after the other.
struct Field {
  // The dotted path of the value, such as "budgets.area" or "allow[2]", which every error message
  // starts with.
  std::string path;
  // Never empty: one node, or two sequences for a list key that merge_mappings extended.
  std::vector<yaml::Node> nodes;
  const yaml::Node& node() const { return nodes.front(); }
};

std::unexpected<std::string> invalid_type(const std::string& path, const yaml::Node& node, std::string_view expected) {
  return std::unexpected(path + ": invalid type: " + yaml::describe(node) + ", expected " + std::string(expected));
}

Status read_text(const Field& field, std::string& out) {
  // Scalar readers look only at the first node; only list keys can receive two.
  if (kind_of(field.node()) != Kind::string) return invalid_type(field.path, field.node(), "a string");
  out = field.node().text();
  return {};
}

Status read_bool(const Field& field, bool& out) {
  if (kind_of(field.node()) != Kind::boolean) return invalid_type(field.path, field.node(), "a boolean");
  out = yaml::boolean_of(field.node());
  return {};
}

Status read_unsigned(const Field& field, std::uint64_t& out) {
  const yaml::Node& node = field.node();
  if (kind_of(node) != Kind::integer) return invalid_type(field.path, node, "a non-negative integer");
  const yaml::Integer value = yaml::integer_of(node);
  // magnitude is absent when the value does not fit in 64 bits, so both a negative and an
  // oversized integer give the "invalid value" error.
  if (value.negative || !value.magnitude)
    return std::unexpected(field.path + ": invalid value: integer `" + std::string(node.text()) +
                           "`, expected a non-negative 64-bit integer");
  out = *value.magnitude;
  return {};
}

template <class T, Status (*Read)(const Field&, T&)>
Status read_optional(const Field& field, std::optional<T>& out) {
  // A lone null clears the optional rather than failing the type check of Read.
  if (field.nodes.size() == 1 && kind_of(field.node()) == Kind::null) {
    out.reset();
    return {};
  }
  T value{};
  VR_TRY(Read(field, value));
  out = std::move(value);
  return {};
}

// Items of a list key, null counting as empty; `read_item` converts one item.
template <class T, class ReadItem>
Status read_list(const Field& field, std::vector<T>& out, ReadItem read_item) {
  // Clearing first means a list replaces any earlier value instead of adding to it.
  out.clear();
  std::size_t index = 0;
  for (const yaml::Node& node : field.nodes) {
    const Kind kind = kind_of(node);
    if (kind == Kind::null) continue;
    if (kind != Kind::sequence) return invalid_type(field.path, node, "a sequence");
    for (const yaml::Node& item : node.items()) {
      T value{};
      // The index runs across both nodes, so with two home items the first repository item is
      // reported as "[2]"; the first bad item stops the read.
      VR_TRY(read_item(Field{field.path + "[" + std::to_string(index++) + "]", {item}}, value));
      out.push_back(std::move(value));
    }
  }
  return {};
}

Status read_text_list(const Field& field, std::vector<std::string>& out) { return read_list(field, out, read_text); }

Status read_allowed_command(const Field& field, std::string& out) {
  VR_TRY(read_text(field, out));
  if (!is_allowed_command(out))
    return std::unexpected(field.path + ": invalid value: " + yaml::describe(field.node()) + ", expected " +
                           std::string(allowed_command_form));
  return {};
}

Status read_allowed_commands(const Field& field, std::vector<std::string>& out) {
  return read_list(field, out, read_allowed_command);
}

// One known key of a record: its name, the field it fills (two names may fill the same
// one), and how.
template <class Record>
struct Key {
  // The YAML key the user writes.
  std::string_view name;
  // The member this key fills; two names with the same field count as one for the duplicate check.
  std::string_view field;
  Status (*read)(const Field&, Record&);
};

// A key of a mapping with its value, the text of the key when it is a string.
struct Entry {
  // Absent for a key that is not a string; read_entries skips such entries.
  std::optional<std::string> key;
  std::vector<yaml::Node> values;
};

std::vector<Entry> entries_of(const yaml::Node& mapping) {
  std::vector<Entry> entries;
  for (const auto& [key, value] : mapping.entries()) entries.push_back(Entry{yaml::key_text(key), {value}});
  return entries;
}

template <class Record>
Status read_entries(const std::string& path, const std::vector<Entry>& entries, Record& out,
                    std::span<const Key<Record>> keys, std::initializer_list<std::string_view> required) {
  std::vector<std::string_view> seen;
  const std::string prefix = path.empty() ? "" : path + ".";
  const std::string where = path.empty() ? "" : path + ": ";
  for (const Entry& entry : entries) {
    if (!entry.key) continue;
    // The table is searched linearly by key name, in table order.
    const auto key = std::find_if(keys.begin(), keys.end(), [&](const Key<Record>& k) { return k.name == *entry.key; });
    if (key == keys.end()) continue;  // unknown keys are ignored
    // Because `seen` holds fields rather than names, a record with both "schema" and "schema_"
    // fails with "duplicate field `schema`".
    if (std::find(seen.begin(), seen.end(), key->field) != seen.end())
      return std::unexpected(where + "duplicate field `" + std::string(key->field) + "`");
    seen.push_back(key->field);
    VR_TRY(key->read(Field{prefix + *entry.key, entry.values}, out));
  }
  // Required fields are checked only after every present key is read, so a type error in another
  // key is reported first.
  for (std::string_view name : required)
    if (std::find(seen.begin(), seen.end(), name) == seen.end())
      return std::unexpected(where + "missing field `" + std::string(name) + "`");
  return {};
}

// A record value: a mapping, or null for an empty one.
template <class Record>
Status read_record(const Field& field, Record& out, std::span<const Key<Record>> keys,
                   std::initializer_list<std::string_view> required = {}) {
  const Kind kind = kind_of(field.node());
  // A null record reads no entries, so required fields still fail: a null item of `summaries`
  // gives "summaries[0]: missing field `path`".
  if (kind == Kind::null) return read_entries<Record>(field.path, {}, out, keys, required);
  if (kind != Kind::mapping) return invalid_type(field.path, field.node(), "a mapping");
  return read_entries<Record>(field.path, entries_of(field.node()), out, keys, required);
}

const std::array<Key<IdeConfig>, 3> ide_keys{{
    {"warp", "warp", [](const Field& f, IdeConfig& c) { return read_bool(f, c.warp); }},
    {"cursor", "cursor", [](const Field& f, IdeConfig& c) { return read_bool(f, c.cursor); }},
    {"workspace", "workspace",
     [](const Field& f, IdeConfig& c) { return read_optional<std::string, read_text>(f, c.workspace); }},
}};

const std::array<Key<BudgetConfig>, 4> budget_keys{{
    {"area", "area", [](const Field& f, BudgetConfig& c) { return read_unsigned(f, c.area); }},
    {"docs", "docs", [](const Field& f, BudgetConfig& c) { return read_unsigned(f, c.docs); }},
    {"diff", "diff", [](const Field& f, BudgetConfig& c) { return read_unsigned(f, c.diff); }},
    {"review", "review", [](const Field& f, BudgetConfig& c) { return read_unsigned(f, c.review); }},
}};

const std::array<Key<ReviewConfig>, 1> review_keys{{
    {"authors", "authors", [](const Field& f, ReviewConfig& c) { return read_text_list(f, c.authors); }},
}};

const std::array<Key<SummaryConfig>, 3> summary_keys{{
    {"path", "path", [](const Field& f, SummaryConfig& c) { return read_text(f, c.path); }},
    {"tokens", "tokens",
     [](const Field& f, SummaryConfig& c) { return read_optional<std::uint64_t, read_unsigned>(f, c.tokens); }},
    {"model", "model", [](const Field& f, SummaryConfig& c) { return read_text(f, c.model); }},
}};

const std::array<Key<SkillSourceConfig>, 3> skill_source_keys{{
    {"name", "name", [](const Field& f, SkillSourceConfig& c) { return read_text(f, c.name); }},
    {"prefix", "prefix",
     [](const Field& f, SkillSourceConfig& c) { return read_optional<std::string, read_text>(f, c.prefix); }},
    {"path", "path", [](const Field& f, SkillSourceConfig& c) { return read_text(f, c.path); }},
}};

const std::array<Key<BranchNameConfig>, 2> branch_name_keys{{
    {"schema", "schema", [](const Field& f, BranchNameConfig& c) { return read_text(f, c.schema); }},
    {"schema_", "schema", [](const Field& f, BranchNameConfig& c) { return read_text(f, c.schema); }},
}};

const std::array<Key<AutopruneConfig>, 2> autoprune_keys{{
    {"enabled", "enabled", [](const Field& f, AutopruneConfig& c) { return read_bool(f, c.enabled); }},
    {"poll_interval_seconds", "poll_interval_seconds",
     [](const Field& f, AutopruneConfig& c) { return read_unsigned(f, c.poll_interval_seconds); }},
}};

Status read_ide(const Field& field, Config& config) {
  // The record is reset before reading so that keys the mapping omits keep the defaults of
  // IdeConfig.
  config.ide = IdeConfig{};
  return read_record<IdeConfig>(field, config.ide, ide_keys);
}

// Present budgets default to real limits; an absent key leaves all of them at 0.
Status read_budgets(const Field& field, Config& config) {
  // When the `budgets` key is present the record starts from these four values, and only the keys
  // given replace them; a null `budgets` keeps all four.
  config.budgets = BudgetConfig{50000, 30000, 20000, 10000};
  return read_record<BudgetConfig>(field, config.budgets, budget_keys);
}

Status read_review(const Field& field, Config& config) {
  config.review = ReviewConfig{};
  return read_record<ReviewConfig>(field, config.review, review_keys);
}

Status read_branch_names(const Field& field, Config& config) {
  BranchNameConfig names;
  // A local record is filled first; a present key, even a null one, leaves branch_names present
  // with the defaults of BranchNameConfig for what it omits.
  VR_TRY(read_record<BranchNameConfig>(field, names, branch_name_keys));
  config.branch_names = std::move(names);
  return {};
}

Status read_autoprune(const Field& field, Config& config) {
  const Kind kind = kind_of(field.node());
  if (kind == Kind::boolean) {
    // The boolean shorthand: `autoprune: true` means enabled with a poll interval of 60 seconds.
    config.autoprune = AutopruneConfig{yaml::boolean_of(field.node()), 60};
    return {};
  }
  if (kind != Kind::mapping) return invalid_type(field.path, field.node(), "bool or autoprune config object");
  // The mapping form starts disabled with the same 60-second interval, so `{poll_interval_seconds:
  // 30}` alone stays disabled.
  config.autoprune = AutopruneConfig{false, 60};
  return read_record<AutopruneConfig>(field, config.autoprune, autoprune_keys);
}

Status read_summaries(const Field& field, Config& config) {
  return read_list(field, config.summaries, [](const Field& item, SummaryConfig& out) {
    // Every summaries item must give `path`; a missing one fails the whole configuration.
    return read_record<SummaryConfig>(item, out, summary_keys, {"path"});
  });
}

Status read_skill_sources(const Field& field, Config& config) {
  return read_list(field, config.skill_sources, [](const Field& item, SkillSourceConfig& out) {
    return read_record<SkillSourceConfig>(item, out, skill_source_keys, {"name", "path"});
  });
}

// Uses the member name as the YAML key, as the field for the duplicate check, and as the member
// that the reader fills.
#define VR_CONFIG_KEY(name, reader)                                           \
  Key<Config> {                                                               \
    #name, #name, [](const Field& f, Config& c) { return reader(f, c.name); } \
  }

// The array size must equal the number of entries, 27 here; its names are also the known top-level
// keys for unknown_config_keys.
const std::array<Key<Config>, 27> config_keys{{
    VR_CONFIG_KEY(agent_model, read_text),
    VR_CONFIG_KEY(agent_idle_timeout, read_unsigned),
    VR_CONFIG_KEY(yolo, read_bool),
    VR_CONFIG_KEY(chrome, read_bool),
    VR_CONFIG_KEY(push, read_bool),
    VR_CONFIG_KEY(pr, read_bool),
    VR_CONFIG_KEY(land, read_text),
    VR_CONFIG_KEY(context, read_text_list),
    VR_CONFIG_KEY(exclude, read_text_list),
    {"ide", "ide", read_ide},
    VR_CONFIG_KEY(interactive, read_text_list),
    VR_CONFIG_KEY(include_vantorel_doc, read_bool),
    VR_CONFIG_KEY(vrdocs, read_bool),
    VR_CONFIG_KEY(diff, read_bool),
    VR_CONFIG_KEY(diff_files, read_bool),
    VR_CONFIG_KEY(paste, read_bool),
    Key<Config>{"direction", "direction",
                [](const Field& f, Config& c) {
                  return read_optional<std::vector<std::string>, read_text_list>(f, c.direction);
                }},
    Key<Config>{"area", "area",
                [](const Field& f, Config& c) { return read_optional<std::string, read_text>(f, c.area); }},
    {"summaries", "summaries", read_summaries},
    VR_CONFIG_KEY(summary_tokens, read_unsigned),
    {"skill_sources", "skill_sources", read_skill_sources},
    {"branch_names", "branch_names", read_branch_names},
    Key<Config>{"lint_check", "lint_check",
                [](const Field& f, Config& c) { return read_optional<std::string, read_text>(f, c.lint_check); }},
    {"autoprune", "autoprune", read_autoprune},
    {"budgets", "budgets", read_budgets},
    VR_CONFIG_KEY(allow, read_allowed_commands),
    {"review", "review", read_review},
}};

#undef VR_CONFIG_KEY

// What the two files combine into: a whole value, or the entries of merged mappings.
using Combined = std::variant<yaml::Node, std::vector<Entry>>;

bool is_sequence(const yaml::Node& node) { return kind_of(node) == Kind::sequence; }

// Home entries come first and repository entries override them one key at a time; a key only the
// repository has, or one that is not a string, is appended.
std::vector<Entry> merge_mappings(std::vector<Entry> merged, std::vector<Entry> project) {
  for (Entry& entry : project) {
    const auto existing =
        entry.key ? std::find_if(merged.begin(), merged.end(), [&](const Entry& e) { return e.key == entry.key; })
                  : merged.end();
    if (existing == merged.end()) {
      merged.push_back(std::move(entry));
    } else if (extends_lists(*entry.key) && existing->values.size() == 1 && is_sequence(existing->values[0]) &&
               is_sequence(entry.values[0])) {
      existing->values.push_back(entry.values[0]);
    } else {
      existing->values = std::move(entry.values);
    }
  }
  return merged;
}

// Either the merged entries or one whole value; a whole null document converts to the default
// Config.
std::expected<Config, EngineError> convert(const Combined& combined) {
  Config config;
  Status status;
  if (const auto* merged = std::get_if<std::vector<Entry>>(&combined)) {
    status = read_entries<Config>("", *merged, config, config_keys, {});
  } else {
    const yaml::Node& value = std::get<yaml::Node>(combined);
    const Kind kind = kind_of(value);
    if (kind == Kind::mapping)
      status = read_entries<Config>("", entries_of(value), config, config_keys, {});
    else if (kind != Kind::null)
      status = std::unexpected("invalid type: " + yaml::describe(value) + ", expected a mapping");
  }
  // Every validation failure carries this prefix ahead of the path-led message.
  if (!status) return std::unexpected(EngineError::message("Config validation error: " + status.error()));
  return config;
}

// One file's text: absent when blank, else its YAML value or an error naming `path`.
std::expected<std::optional<yaml::Node>, EngineError> parse_text(std::string_view text, const std::string& path) {
  // UTF-8 is checked before blankness, so an invalid file fails even if it would be blank.
  if (!is_valid_utf8(text)) return std::unexpected(EngineError::message("stream did not contain valid UTF-8"));
  if (is_blank(text)) return std::nullopt;
  auto document = yaml::load_document(text);
  // Only parse errors name the file; the UTF-8 error above does not.
  if (!document) return std::unexpected(EngineError::message("YAML parse error in " + path + ": " + document.error()));
  return std::optional<yaml::Node>(std::move(*document));
}

// A file that loaded: its whole content and its YAML value.
struct LoadedFile {
  std::string content;
  yaml::Node value;
};
using FileLoad = std::expected<std::optional<LoadedFile>, EngineError>;

// One file: absent (no metadata, empty or blank), its content and value, or the error.
FileLoad load_file(const std::filesystem::path& path) {
  // A missing file is absent, not an error; a file over config_size_limit fails with the path in
  // the message.
  if (!path_exists(path)) return std::nullopt;
  auto content = read_file_limited(path, config_size_limit);
  if (!content) return std::unexpected(EngineError::message(path.string() + ": " + content.error().message));
  std::optional<yaml::Node> value = VR_TRY(parse_text(*content, path.string()));
  if (!value) return std::nullopt;
  return LoadedFile{std::move(*content), std::move(*value)};
}

bool is_mapping(const std::optional<LoadedFile>& file) { return file && kind_of(file->value) == Kind::mapping; }

// A value as the file gives it, for the user to judge.
std::string shown_value(const yaml::Node& node) {
  switch (kind_of(node)) {
    case Kind::string: return std::string(node.text());
    case Kind::boolean: return yaml::boolean_of(node) ? "true" : "false";
    case Kind::null: return "null";
    case Kind::sequence: {
      std::vector<std::string> items;
      for (const yaml::Node& item : node.items()) items.push_back(shown_value(item));
      return "[" + join(items, ", ") + "]";
    }
    default: return yaml::describe(node);
  }
}

bool is_gated_entry(const Entry& entry) { return entry.key && is_gated_key(*entry.key); }

std::vector<GatedSetting> gated_settings(const std::vector<Entry>& entries) {
  std::vector<GatedSetting> gated;
  for (const Entry& entry : entries)
    if (is_gated_entry(entry)) gated.push_back({*entry.key, shown_value(entry.values.front())});
  return gated;
}

// The files combined as the merge rules say, the repository file's mapping already
// reduced to `project_entries` (and the home file's to `global_entries`).
std::expected<std::optional<Config>, EngineError> combine(const FileLoad& global, std::vector<Entry> global_entries,
                                                          const FileLoad& project, std::vector<Entry> project_entries) {
  // A load error of either file wins over any combination, the home file's first.
  if (!global) return std::unexpected(global.error());
  if (!project) return std::unexpected(project.error());
  if (!*global && !*project) return std::nullopt;
  // A repository mapping merges with a home mapping or stands alone; a repository file that is
  // present but not a mapping decides alone, null giving the default Config and anything else an
  // error.
  if (is_mapping(*project)) {
    if (is_mapping(*global))
      return VR_TRY(convert(merge_mappings(std::move(global_entries), std::move(project_entries))));
    return VR_TRY(convert(std::move(project_entries)));
  }
  if (*project) return VR_TRY(convert((*project)->value));
  // Without a repository file, the home file alone decides in the same way.
  if (is_mapping(*global)) return VR_TRY(convert(std::move(global_entries)));
  return VR_TRY(convert((*global)->value));
}

}  // namespace

bool extends_lists(std::string_view key) {
  // The keys whose home and repository sequences are concatenated rather than replaced.
  return key == "skill_sources" || key == "summaries" || key == "context" || key == "exclude" || key == "allow";
}

ConfigLoad load_config_and_trust(const std::optional<std::filesystem::path>& home,
                                 const std::optional<std::filesystem::path>& repo_root) {
  // Without a home directory the path is relative to the working directory.
  const std::filesystem::path global_path =
      home ? *home / ".vr" / "config.yaml" : std::filesystem::path(".vr") / "config.yaml";
  const FileLoad global = load_file(global_path);
  // The repository file is read even after the home file failed: its trust is its own.
  const FileLoad project = repo_root ? load_file(*repo_root / ".vr" / "config.yaml") : FileLoad(std::nullopt);

  std::vector<Entry> global_entries =
      global && is_mapping(*global) ? entries_of((*global)->value) : std::vector<Entry>{};
  std::vector<Entry> project_entries =
      project && is_mapping(*project) ? entries_of((*project)->value) : std::vector<Entry>{};
  ConfigLoad load;
  // Trust is judged only for a repository file that loaded; otherwise load.trust keeps its
  // default.
  if (project && *project)
    load.trust = repository_trust(home, *repo_root, (*project)->content, gated_settings(project_entries));
  // Whether a file is broken does not depend on trust: the whole of both files is checked.
  load.config = combine(global, global_entries, project, project_entries);
  // A broken configuration is returned as is, without trust filtering.
  if (!load.config) return load;

  // Without a home the "home" file is whatever `.vr/config.yaml` the working directory
  // holds, and no record of trust can exist: it is trusted no more than a repository's.
  const bool drop_global = !home && std::ranges::any_of(global_entries, is_gated_entry);
  // Repository gated keys are dropped unless the file is trusted, and only when it has any.
  const bool drop_project = load.trust.state != TrustState::trusted && !load.trust.gated.empty();
  if (!drop_global && !drop_project) return load;
  if (drop_global) std::erase_if(global_entries, is_gated_entry);
  if (drop_project) std::erase_if(project_entries, is_gated_entry);
  // The second combine chooses its case from the same loads, now with the gated entries removed;
  // the first call took copies of the entry lists, so these are still whole.
  load.config = combine(global, std::move(global_entries), project, std::move(project_entries));
  return load;
}

std::expected<std::optional<Config>, EngineError> load_config_files(
    const std::optional<std::filesystem::path>& home, const std::optional<std::filesystem::path>& repo_root) {
  // The trust result is discarded; only the configuration is kept.
  return load_config_and_trust(home, repo_root).config;
}

std::expected<std::optional<Config>, EngineError> load_config(const std::optional<std::filesystem::path>& repo_root) {
  return load_config_files(home_directory(), repo_root);
}

// One text on its own: no merging with another file and no trust gating of its keys.
std::expected<std::optional<Config>, EngineError> config_from_text(std::string_view text, const std::string& path) {
  const std::optional<yaml::Node> document = VR_TRY(parse_text(text, path));
  if (!document) return std::nullopt;
  return VR_TRY(convert(*document));
}

// A load error and the absence of both files alike give the default Config, without reporting the
// error.
Config config_or_default(const std::optional<std::filesystem::path>& repo_root) {
  auto loaded = load_config(repo_root);
  if (loaded && *loaded) return std::move(**loaded);
  return Config{};
}

namespace {

// Edits (insertions, deletions, substitutions) that turn `a` into `b`.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // Levenshtein distance kept in one row: `diagonal` holds the previous row's value at j-1,
  // `above` the one at j. Example: "agent_modle" to "agent_model" costs 2 substitutions.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

template <class Record, std::size_t N>
std::vector<std::string_view> names_of(const std::array<Key<Record>, N>& keys) {
  std::vector<std::string_view> names;
  for (const Key<Record>& key : keys) names.push_back(key.name);
  return names;
}

// Notes the keys of `mapping` that are not in `known`, under `path`.
void note_unknown(const yaml::Node& mapping, const std::string& path, const std::vector<std::string_view>& known,
                  std::vector<UnknownConfigKey>& found) {
  if (kind_of(mapping) != Kind::mapping) return;
  for (const auto& [key, value] : mapping.entries()) {
    const std::optional<std::string> name = yaml::key_text(key);
    if (!name || std::ranges::find(known, *name) != known.end()) continue;
    // The key's own line and column locate it in the file.
    UnknownConfigKey unknown{path.empty() ? *name : path + "." + *name, key.line(), key.column(), {}};
    // Only names within two edits are suggested; on a tie the earlier name in the table wins, and
    // a distance of 0 cannot occur since known names are skipped.
    std::size_t best = 3;  // closer than three edits, or not at all
    for (const std::string_view candidate : known)
      if (const std::size_t distance = edit_distance(*name, candidate); distance < best) {
        best = distance;
        unknown.closest = path.empty() ? std::string(candidate) : path + "." + std::string(candidate);
      }
    found.push_back(std::move(unknown));
  }
}

template <class Record, std::size_t N>
void note_unknown_in_list(const yaml::Node& list, const std::string& path, const std::array<Key<Record>, N>& keys,
                          std::vector<UnknownConfigKey>& found) {
  // A value that is not a sequence is ignored here; items that are not mappings are ignored by
  // note_unknown.
  if (kind_of(list) != Kind::sequence) return;
  const std::vector<yaml::Node> items = list.items();
  for (std::size_t i = 0; i < items.size(); ++i)
    note_unknown(items[i], path + "[" + std::to_string(i) + "]", names_of(keys), found);
}

}  // namespace

std::vector<UnknownConfigKey> unknown_config_keys(std::string_view text) {
  std::vector<UnknownConfigKey> found;
  auto document = yaml::load_document(text);
  // Text that fails to parse or is not a mapping yields no findings rather than an error; only one
  // file's text is checked.
  if (!document || kind_of(*document) != Kind::mapping) return found;
  note_unknown(*document, "", names_of(config_keys), found);
  for (const auto& [key, value] : document->entries()) {
    const std::optional<std::string> name = yaml::key_text(key);
    if (!name) continue;
    if (*name == "ide") note_unknown(value, *name, names_of(ide_keys), found);
    if (*name == "budgets") note_unknown(value, *name, names_of(budget_keys), found);
    if (*name == "review") note_unknown(value, *name, names_of(review_keys), found);
    if (*name == "branch_names") note_unknown(value, *name, names_of(branch_name_keys), found);
    if (*name == "autoprune") note_unknown(value, *name, names_of(autoprune_keys), found);
    // List items are reported with their index, so "summaries[1].pth" is suggested
    // "summaries[1].path".
    if (*name == "summaries") note_unknown_in_list(value, *name, summary_keys, found);
    if (*name == "skill_sources") note_unknown_in_list(value, *name, skill_source_keys, found);
  }
  return found;
}

}  // namespace vantorel::engine
