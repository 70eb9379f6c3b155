/*
 * Checks config_report, which loads the home and repository config.yaml files, merges them, and
 * records each file's state, any error, and for every key where its value came from. The fixture
 * writes the files under home/.vr and repo/.vr in a temporary folder. origin() looks a key up in
 * the report and names its origin, or returns (missing) when the key is absent.
 */
#include "engine/config/config_report.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantorel::engine {
namespace {

using testing::TempDir;
using testing::write_file;

class ConfigReportTest : public ::testing::Test {
 protected:
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path repo() const { return dir_ / "repo"; }
  void global(std::string_view text) const { write_file(home() / ".vr" / "config.yaml", text); }
  void project(std::string_view text) const { write_file(repo() / ".vr" / "config.yaml", text); }
  ConfigReport report() const { return config_report(home(), repo()); }

  static std::string origin(const ConfigReport& report, std::string_view key) {
    for (const ConfigKeyOrigin& entry : report.origins)
      if (entry.key == key) return config_origin_name(entry.origin);
    return "(missing)";
  }

  TempDir dir_;
};

TEST_F(ConfigReportTest, EveryKeyOnceInDeclarationOrder) {
  const ConfigReport r = report();
  // Even with no file present, the report lists 27 key origins, and land shows the default origin.
  ASSERT_EQ(r.origins.size(), 27u);
  EXPECT_EQ(r.origins.front().key, "agent_model");
  EXPECT_EQ(r.origins.back().key, "review");
  EXPECT_EQ(r.home.state, ConfigFileState::absent);
  EXPECT_EQ(r.repository->state, ConfigFileState::absent);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(origin(r, "land"), "default");
}

TEST_F(ConfigReportTest, OriginsFollowTheMergeRules) {
  global("agent_model: codex\ncontext: [a]\nexclude: [x]\nide: {warp: false}\narea: g\n");
  project("context: [b]\nexclude: y\narea: p\nyolo: true\n");
  // exclude: y is not a list, so it replaces the home list and then fails validation.
  EXPECT_TRUE(report().error);

  // Without the bad exclude entry, both files load and merge.
  project("context: [b]\narea: p\nyolo: true\n");
  const ConfigReport r = report();
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.home.state, ConfigFileState::loaded);
  EXPECT_EQ(r.repository->state, ConfigFileState::loaded);
  // Lists merge as home+repository, and a repository scalar such as area overrides home. Keys set
  // only at home report home, and yolo, though set in the repository, reports default.
  const std::pair<const char*, const char*> expected[] = {
      {"agent_model", "home"}, {"context", "home+repository"}, {"exclude", "home"},
      {"ide", "home"},         {"area", "repository"},         {"yolo", "default"},
      {"land", "default"},
  };
  for (const auto& [key, where] : expected) EXPECT_EQ(origin(r, key), where) << key;
  EXPECT_EQ(r.config.context, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r.config.area, "p");
  EXPECT_FALSE(r.config.yolo);  // untrusted: see trust_test.cpp
}

TEST_F(ConfigReportTest, ARepositoryFileThatIsNoMappingHidesTheHomeFile) {
  global("agent_model: codex\n");
  // A comment-only repository file parses to no mapping and hides the home settings too, so
  // agent_model falls back to the default claude:opus.
  project("# only a comment\n");
  const ConfigReport r = report();
  EXPECT_FALSE(r.error);
  EXPECT_EQ(origin(r, "agent_model"), "default");
  EXPECT_EQ(r.config.agent_model, "claude:opus");
}

TEST_F(ConfigReportTest, ABrokenFileIsNamedWithItsReasonAndEverythingIsDefault) {
  global("agent_model: codex\n");
  // An unclosed flow list is a parse error. The repository file is marked broken, its error names
  // its path, and the whole configuration falls back to defaults even though the home file loaded.
  project("yolo: [unclosed\n");
  ConfigReport r = report();
  EXPECT_EQ(r.home.state, ConfigFileState::loaded);
  EXPECT_EQ(r.repository->state, ConfigFileState::broken);
  EXPECT_NE(r.repository->error.find((repo() / ".vr" / "config.yaml").string()), std::string::npos)
      << r.repository->error;
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.config.agent_model, "claude:opus");
  EXPECT_EQ(origin(r, "agent_model"), "default");

  // A value of the wrong type fails validation rather than parsing. The error starts with the key
  // name and also becomes the report's overall error.
  project("yolo: sometimes\n");
  r = report();
  EXPECT_EQ(r.repository->state, ConfigFileState::broken);
  EXPECT_EQ(r.repository->error.rfind("Config validation error: yolo", 0), 0u) << r.repository->error;
  EXPECT_EQ(*r.error, r.repository->error);
}

TEST_F(ConfigReportTest, BlankFilesAreAbsentAndNoRepositoryMeansNoRepositoryFile) {
  // Whitespace-only content counts as absent, not as an empty mapping, and with no repository path
  // the report has no repository entry at all.
  global("  \n\n");
  const ConfigReport r = config_report(home(), std::nullopt);
  EXPECT_EQ(r.home.state, ConfigFileState::absent);
  EXPECT_FALSE(r.repository);
}

}  // namespace
}  // namespace vantorel::engine
