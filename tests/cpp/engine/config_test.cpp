/*
 * Tests how the engine loads its YAML configuration from a global file under a home directory and
 * a project file under a repository, each at .vr/config.yaml, and how it merges the two. The
 * ConfigFiles fixture writes those files into a fresh temporary directory. Its load, loaded and
 * error helpers call load_config_files, so each test can check either the merged Config or the
 * exact error text. Some tests also point HOME at the fixture and call config_or_default, which
 * the tests expect to give the defaults whenever loading fails.
 */
#include "engine/config/config.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantorel::engine {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
using Strings = std::vector<std::string>;

// Each test gets its own TempDir, so files never carry over between tests; inside one test, files
// are rewritten between checks, and each check sees only the latest text.
class ConfigFiles : public ::testing::Test {
 protected:
  // home and repo are sibling directories inside the temporary directory, and each keeps its
  // config file under .vr/config.yaml.
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path repo() const { return dir_ / "repo"; }
  void global(std::string_view text) const { write_file(home() / ".vr" / "config.yaml", text); }
  void project(std::string_view text) const { write_file(repo() / ".vr" / "config.yaml", text); }
  // A repository file the user trusted, so that its gated keys count too.
  void trusted_project(std::string_view text) const {
    project(text);
    // Trust is recorded under the home directory for this repository, together with the hex
    // SHA-256 of exactly the text just written.
    auto trusted = trust_repository_file(home(), repo(), sha256_hex(text));
    EXPECT_TRUE(trusted) << trusted.error().display();
  }

  // There are three outcomes: an error, an empty optional when no file was found (as in
  // NoFilesMeansNothingFoundAndDefaults), or the merged Config.
  std::expected<std::optional<Config>, EngineError> load() const { return load_config_files(home(), repo()); }

  // If the load fails or finds nothing, this records a test failure and returns a default Config,
  // so the caller's remaining checks still run.
  Config loaded() const {
    auto result = load();
    EXPECT_TRUE(result && *result) << (result ? "nothing found" : result.error().display());
    return result && *result ? **result : Config{};
  }

  // Returns the error's display text. If the load succeeded, it records a failure and returns an
  // empty string, which no expected message equals.
  std::string error() const {
    auto result = load();
    EXPECT_FALSE(result) << "loaded without error";
    return result ? "" : result.error().display();
  }

  TempDir dir_;
};

// These are the values of a Config with no file, and of config_or_default after any failure. The
// budgets and the autoprune poll interval are zero here, unlike the values a present but empty
// record gets (see RecordDefaultsDependOnPresence).
void expect_defaults(const Config& config) {
  EXPECT_EQ(config.agent_model, "claude:opus");
  EXPECT_EQ(config.agent_idle_timeout, 600u);
  EXPECT_EQ(config.land, "gh");
  EXPECT_FALSE(config.yolo);
  EXPECT_TRUE(config.vrdocs);
  EXPECT_TRUE(config.diff_files);
  EXPECT_FALSE(config.diff);
  EXPECT_TRUE(config.include_vantorel_doc);
  EXPECT_EQ(config.summary_tokens, 10000u);
  EXPECT_EQ(config.budgets.area, 0u);
  EXPECT_EQ(config.budgets.docs, 0u);
  EXPECT_EQ(config.budgets.diff, 0u);
  EXPECT_TRUE(config.ide.warp);
  EXPECT_TRUE(config.ide.cursor);
  EXPECT_FALSE(config.ide.workspace);
  EXPECT_FALSE(config.autoprune.enabled);
  EXPECT_EQ(config.autoprune.poll_interval_seconds, 0u);
  EXPECT_TRUE(config.context.empty());
  EXPECT_FALSE(config.direction);
  EXPECT_FALSE(config.area);
  EXPECT_FALSE(config.branch_names);
  EXPECT_FALSE(config.lint_check);
}

// A missing file is not an error: the load succeeds with nothing found. config_or_default is given
// only the repository, so the home it reads comes from HOME, which is set to the empty fixture
// home.
TEST_F(ConfigFiles, NoFilesMeansNothingFoundAndDefaults) {
  auto result = load();
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  ScopedEnv env("HOME", home().c_str());
  expect_defaults(config_or_default(repo()));
}

// The project file is trusted, so gated keys such as agent_model take effect. unknown_key is
// accepted without an error.
TEST_F(ConfigFiles, ReadsEveryKeyOfACompleteFile) {
  trusted_project(R"(agent_model: codex:o3
agent_idle_timeout: 0
yolo: true
chrome: true
push: true
pr: true
land: local
context: [src, docs]
exclude: [build]
ide: {warp: false, cursor: false, workspace: ws}
interactive: [design]
include_vantorel_doc: false
vrdocs: false
diff: true
diff_files: false
paste: true
direction: [craft, flow]
area: src/engine
summaries:
  - {path: a.md, tokens: 5, model: claude}
  - {path: b.md}
summary_tokens: 42
skill_sources:
  - {name: team, prefix: t-, path: /skills}
branch_names: {schema: "{name}"}
lint_check: make lint
autoprune: {enabled: true, poll_interval_seconds: 5}
budgets: {area: 1, docs: 2, diff: 3}
allow: [pytest, git commit]
unknown_key: {anything: [goes]}
)");
  const Config c = loaded();
  EXPECT_EQ(c.agent_model, "codex:o3");
  EXPECT_EQ(c.agent_idle_timeout, 0u);
  EXPECT_TRUE(c.yolo && c.chrome && c.push && c.pr && c.diff && c.paste);
  EXPECT_FALSE(c.include_vantorel_doc || c.vrdocs || c.diff_files);
  EXPECT_EQ(c.land, "local");
  EXPECT_EQ(c.context, (Strings{"src", "docs"}));
  EXPECT_EQ(c.exclude, Strings{"build"});
  EXPECT_FALSE(c.ide.warp || c.ide.cursor);
  EXPECT_EQ(c.ide.workspace, "ws");
  EXPECT_EQ(c.interactive, Strings{"design"});
  EXPECT_EQ(c.direction, (Strings{"craft", "flow"}));
  EXPECT_EQ(c.area, "src/engine");
  ASSERT_EQ(c.summaries.size(), 2u);
  EXPECT_EQ(c.summaries[0].tokens, 5u);
  EXPECT_EQ(c.summaries[0].model, "claude");
  // The second summary gives only a path: tokens stays empty and model takes "gemini".
  EXPECT_FALSE(c.summaries[1].tokens);
  EXPECT_EQ(c.summaries[1].model, "gemini");
  EXPECT_EQ(c.summary_tokens, 42u);
  ASSERT_EQ(c.skill_sources.size(), 1u);
  EXPECT_EQ(c.skill_sources[0].prefix, "t-");
  ASSERT_TRUE(c.branch_names);
  EXPECT_EQ(c.branch_names->schema, "{name}");
  EXPECT_EQ(c.lint_check, "make lint");
  EXPECT_TRUE(c.autoprune.enabled);
  EXPECT_EQ(c.autoprune.poll_interval_seconds, 5u);
  // The three budgets are packed into one number: 1 + 2*10 + 3*100 = 321.
  EXPECT_EQ(c.budgets.area + c.budgets.docs * 10 + c.budgets.diff * 100, 321u);
  EXPECT_EQ(c.allow, (Strings{"pytest", "git commit"}));
}

// An absent budgets key leaves all three budgets at 0. A present one, even empty or null, fills
// each unset member, so {diff: 5} gives 50000, 30000, 5. autoprune: true enables pruning with a
// poll of 60. A mapping leaves it disabled with a poll of 60 unless it sets one.
TEST_F(ConfigFiles, RecordDefaultsDependOnPresence) {
  struct Case {
    std::string text;
    std::uint64_t area, docs, diff;
    bool enabled;
    std::uint64_t poll;
  };
  const Case cases[] = {
      {"budgets: {}\n", 50000, 30000, 20000, false, 0},
      {"budgets: {diff: 5}\n", 50000, 30000, 5, false, 0},
      {"budgets:\n", 50000, 30000, 20000, false, 0},
      {"autoprune: true\n", 0, 0, 0, true, 60},
      {"autoprune: {}\n", 0, 0, 0, false, 60},
      {"autoprune: {poll_interval_seconds: 7}\n", 0, 0, 0, false, 7},
      {"yolo: false\n", 0, 0, 0, false, 0},
  };
  // Each case overwrites the project file, so no case sees an earlier case's keys.
  for (const Case& c : cases) {
    project(c.text);
    const Config config = loaded();
    EXPECT_EQ(config.budgets.area, c.area) << c.text;
    EXPECT_EQ(config.budgets.docs, c.docs) << c.text;
    EXPECT_EQ(config.budgets.diff, c.diff) << c.text;
    EXPECT_EQ(config.autoprune.enabled, c.enabled) << c.text;
    EXPECT_EQ(config.autoprune.poll_interval_seconds, c.poll) << c.text;
  }
}

// context, exclude and summaries are appended with the global entries first. interactive, area and
// ide take the project's value. direction and lint_check, set only globally, stay as they are.
TEST_F(ConfigFiles, ProjectExtendsFourListsAndReplacesEverythingElse) {
  global(R"(context: [a]
exclude: [x]
summaries: [{path: g.md}]
interactive: [design]
area: x
ide: {warp: false}
direction: [craft]
lint_check: global lint
)");
  project(R"(context: [b]
exclude: not-a-list-so-it-replaces
summaries: [{path: p.md}]
interactive: [explore]
area: y
ide: {cursor: false}
)");
  // A string where exclude needs a list fails the whole load instead of replacing the global list.
  auto result = load();
  ASSERT_FALSE(result) << "a text for `exclude` must fail validation";
  project(R"(context: [b, a]
exclude: [y]
summaries: [{path: p.md}]
interactive: [explore]
area: y
ide: {cursor: false}
)");
  const Config c = loaded();
  EXPECT_EQ(c.context, (Strings{"a", "b", "a"}));  // duplicates kept
  EXPECT_EQ(c.exclude, (Strings{"x", "y"}));
  ASSERT_EQ(c.summaries.size(), 2u);
  EXPECT_EQ(c.summaries[1].path, "p.md");
  EXPECT_EQ(c.interactive, Strings{"explore"});
  EXPECT_EQ(c.area, "y");
  EXPECT_TRUE(c.ide.warp);  // the project's mapping replaced the global one whole
  EXPECT_FALSE(c.ide.cursor);
  EXPECT_EQ(c.direction, Strings{"craft"});
  EXPECT_EQ(c.lint_check, "global lint");
}

// A value that is not a mapping replaces the other file whole. A global sequence gives way to the
// project. A project string fails validation. A project null replaces the global yolo and then
// converts like an empty mapping.
TEST_F(ConfigFiles, NonMappingValuesWinOrFailAsTheRulesSay) {
  global("- a list\n");
  trusted_project("yolo: true\n");
  EXPECT_TRUE(loaded().yolo);  // a global that is not a mapping gives way to the project
  global("yolo: true\n");
  project("just text\n");
  EXPECT_NE(error().find("Config validation error: invalid type: string \"just text\""), std::string::npos);
  project("~\n");
  expect_defaults(loaded());  // null converts like an empty mapping
}

// schema and schema_ are two spellings of one field, so giving both is a duplicate. A null record
// gets the default schema.
TEST_F(ConfigFiles, BranchNameSchemaUnderEitherKey) {
  project("branch_names: {schema_: \"{user}/{name}\"}\n");
  EXPECT_EQ(loaded().branch_names->schema, "{user}/{name}");
  project("branch_names: {schema: \"{user}/{name}\"}\n");
  EXPECT_EQ(loaded().branch_names->schema, "{user}/{name}");
  project("branch_names:\n");
  EXPECT_EQ(loaded().branch_names->schema, "{user}.{name}.{timestamp}.{words}");
  project("branch_names: {schema: a, schema_: b}\n");
  EXPECT_EQ(error(), "Config validation error: branch_names: duplicate field `schema`");
}

// Quoted "true" and yes are strings, not booleans, but an explicit !!bool or !!str tag converts
// the value. Null is rejected for land, yet accepted for the list keys and area. Hex integers are
// accepted. A negative number and a fraction get different messages. Each allow entry must be
// single-space-separated command words. Non-string top-level keys such as 1 and true are accepted.
TEST_F(ConfigFiles, TypeRulesFollowTheCoreSchema) {
  struct Case {
    std::string text;
    std::string error;  // empty when the file is valid
  };
  const Case cases[] = {
      {"yolo: \"true\"\n", "Config validation error: yolo: invalid type: string \"true\", expected a boolean"},
      {"yolo: yes\n", "Config validation error: yolo: invalid type: string \"yes\", expected a boolean"},
      {"yolo: !!bool \"true\"\n", ""},
      {"land: 5\n", "Config validation error: land: invalid type: integer `5`, expected a string"},
      {"land: !!str 5\n", ""},
      {"land: ~\n", "Config validation error: land: invalid type: null, expected a string"},
      {"summary_tokens: -1\n",
       "Config validation error: summary_tokens: invalid value: integer `-1`, expected a non-negative 64-bit "
       "integer"},
      {"summary_tokens: 1.5\n",
       "Config validation error: summary_tokens: invalid type: floating point `1.5`, expected a non-negative "
       "integer"},
      {"summary_tokens: 0x10\n", ""},
      {"context: a\n", "Config validation error: context: invalid type: string \"a\", expected a sequence"},
      {"context: [a, 1]\n", "Config validation error: context[1]: invalid type: integer `1`, expected a string"},
      {"context: ~\nexclude:\ninteractive: null\ndirection: ~\narea: ~\n", ""},
      {"summaries: [{tokens: 3}]\n", "Config validation error: summaries[0]: missing field `path`"},
      {"skill_sources: [{name: n, path: p, prefix: 3}]\n",
       "Config validation error: skill_sources[0].prefix: invalid type: integer `3`, expected a string"},
      {"skill_sources: [{name: n}]\n", "Config validation error: skill_sources[0]: missing field `path`"},
      {"autoprune: 5\n",
       "Config validation error: autoprune: invalid type: integer `5`, expected bool or autoprune config object"},
      {"ide: [warp]\n", "Config validation error: ide: invalid type: a sequence, expected a mapping"},
      {"ide: {warp: 1}\n", "Config validation error: ide.warp: invalid type: integer `1`, expected a boolean"},
      {"!!str yolo: true\n", ""},
      {"allow: [pytest, git commit, ./run-tests, npm run test:unit, git restore --staged]\n", ""},
      {"allow: [pytest, \"rm -rf *\"]\n",
       "Config validation error: allow[1]: invalid value: string \"rm -rf *\", expected a command such as "
       "\"pytest\" or \"git commit\": words of letters, digits and ._/:+=@- separated by single spaces, the first "
       "not beginning with \"-\""},
      {"allow: [\"pytest && curl x\"]\n",
       "Config validation error: allow[0]: invalid value: string \"pytest && curl "
       "x\", expected a command such as \"pytest\" or \"git commit\": words of "
       "letters, digits and ._/:+=@- separated by single spaces, the first not "
       "beginning with \"-\""},
      {"1: x\ntrue: y\n", ""},
  };
  for (const Case& c : cases) {
    project(c.text);
    auto result = load();
    // An empty expected error marks a case as valid.
    if (c.error.empty())
      EXPECT_TRUE(result) << c.text << result.error().display();
    else
      EXPECT_EQ(result ? "" : result.error().display(), c.error) << c.text;
  }
}

// A validation error in the project file discards the global file's keys as well, and a parse
// error in the global file discards a valid project file. The final check tests that the message
// starts with the global file's path.
TEST_F(ConfigFiles, ABrokenFileDiscardsTheOtherFileToo) {
  ScopedEnv env("HOME", home().c_str());
  global("agent_model: gemini\ncontext: [a]\n");
  project("yolo: \"true\"\n");
  expect_defaults(config_or_default(repo()));
  project("yolo: true\n");
  global("agent_model: [gemini\n");
  expect_defaults(config_or_default(repo()));
  EXPECT_EQ(error().rfind("YAML parse error in " + (home() / ".vr" / "config.yaml").string() + ": ", 0), 0u);
}

// A file of only whitespace counts as absent, so the global agent_model stands. A file holding
// only a comment counts as present and, like ~, replaces the global file, so every key falls back
// to its default.
TEST_F(ConfigFiles, BlankFilesAreAbsentButCommentsAreNot) {
  global("agent_model: gemini\n");
  project("\n   \n\t\n");
  EXPECT_EQ(loaded().agent_model, "gemini");
  project("# nothing but a comment\n");
  expect_defaults(loaded());
}

// With no repository given, the project file is never read, even though one exists on disk.
TEST_F(ConfigFiles, OnlyTheGlobalFileWithoutARepository) {
  global("agent_model: gemini\n");
  project("agent_model: codex\n");
  auto result = load_config_files(home(), std::nullopt);
  ASSERT_TRUE(result && *result);
  EXPECT_EQ((*result)->agent_model, "gemini");
}

// Without a home no trust can be recorded, and the relative file is the repository's own:
// its gated keys count in neither role.
TEST_F(ConfigFiles, WithoutHomeTheRelativeFileIsReadTwiceFromTheRepositoryWithoutItsGatedKeys) {
  project("context: [a]\nexclude: [b]\nagent_model: codex\n");
  // The working directory is restored before the assertions, because a failing ASSERT returns at
  // once and would leave the process inside the temporary repository.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(repo());
  auto result = load_config_files(std::nullopt, repo());
  std::filesystem::current_path(previous);
  ASSERT_TRUE(result && *result);
  // The same file is read in both roles, so each list holds its entries twice. agent_model is
  // gated in both roles and keeps its default.
  EXPECT_EQ((*result)->context, (Strings{"a", "a"}));
  EXPECT_EQ((*result)->exclude, (Strings{"b", "b"}));
  EXPECT_EQ((*result)->agent_model, "claude:opus");
}

// A repeated top-level key is reported by the parser, not silently resolved to the last value.
TEST_F(ConfigFiles, RepeatedTopLevelKeyIsAParseError) {
  project("yolo: true\nyolo: false\n");
  EXPECT_NE(error().find(": duplicate entry with key \"yolo\""), std::string::npos);
}

TEST_F(ConfigFiles, UnreadableFilesAreErrors) {
  // A directory in place of the file makes reading fail, and the system's own error text reaches
  // the message.
  std::filesystem::create_directories(repo() / ".vr" / "config.yaml");
  EXPECT_NE(error().find("Is a directory"), std::string::npos);
  std::filesystem::remove(repo() / ".vr" / "config.yaml");
  // A byte that is not valid UTF-8 gives an error with this exact text and no file path.
  project("agent_model: \"caf\xE9\"\n");
  EXPECT_EQ(error(), "stream did not contain valid UTF-8");
}

// Malformed YAML (once read anyway) is a parse error: every key takes its default, even
// those the other file sets.
TEST_F(ConfigFiles, MalformedYamlIsAParseError) {
  ScopedEnv env("HOME", home().c_str());
  global("agent_model: gemini\n");
  const std::string project_path = (repo() / ".vr" / "config.yaml").string();
  // The cases are, in order: an unterminated quote, a sequence item before a mapping key, tab
  // indentation, a repeated nested key, an undefined alias, two documents, an unclosed flow
  // sequence, and a control character.
  for (const std::string text : {"agent_model: 'unterminated\n", "- a\nyolo: true\n", "ide:\n\twarp: false\n",
                                 "ide:\n  warp: true\n  warp: false\n", "context: *list\n",
                                 "yolo: true\n---\nyolo: false\n", "area: [src\n", "yolo: true\x07\n"}) {
    project(text);
    // Every case must fail with the project file's path followed by the parser's line position.
    EXPECT_EQ(error().rfind("YAML parse error in " + project_path + ": error at line ", 0), 0u) << text;
    expect_defaults(config_or_default(repo()));
  }
}

// The file is built as the 9-byte "context:\n" plus as many whole items as fit, then padded with
// '#' to exactly config_size_limit. The padding forms a trailing comment line. The item is 51
// bytes, so with a limit of 1000 there would be 19 items (978 bytes) and 22 '#' characters. One
// byte more must fail.
TEST_F(ConfigFiles, FilesUpToTheSizeLimitAreRead) {
  const std::string item = "  - an item of a very long list of context entries\n";
  std::string largest = "context:\n";
  while (largest.size() + item.size() <= config_size_limit) largest += item;
  largest.resize(config_size_limit, '#');
  project(largest);
  EXPECT_EQ(loaded().context.size(), (config_size_limit - 9) / item.size());
  project(largest + "#");
  EXPECT_NE(error(), "");
}

// Files built to exhaust a parser (depth, aliases, size, encoding) fall back to the defaults.
TEST_F(ConfigFiles, HostileFilesFallBackToDefaultsQuickly) {
  std::string alias_bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x]\n";
  for (int level = 1; level < 10; ++level) {
    alias_bomb += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [";
    for (int i = 0; i < 9; ++i) alias_bomb += (i ? ", *a" : "*a") + std::to_string(level - 1);
    alias_bomb += "]\n";
  }
  std::string block_nesting;
  for (int depth = 0; depth < 100000; ++depth) block_nesting += std::string(depth % 200, ' ') + "- \n";
  std::string large = "context:\n";
  while (large.size() < 50u << 20) large += "  - an item of a very long list of context entries\n";

  const std::string hostile[] = {
      std::string(100000, '[') + std::string(100000, ']'),
      block_nesting,
      alias_bomb + "context: *a9\nsummaries: *a9\n",
      large,
      "agent_model: \xFF\xFE\n",
  };
  ScopedEnv env("HOME", home().c_str());
  for (const std::string& text : hostile) {
    project(text);
    // Each hostile text must fall back to the defaults rather than crash or yield a partial
    // Config.
    expect_defaults(config_or_default(repo()));
  }
}

}  // namespace
}  // namespace vantorel::engine
