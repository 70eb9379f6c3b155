/*
 * Tests branch name generation. It checks cleaning text into a safe name part, drawing a random
 * nature-music word pair, and generate_branch_name filling a schema's placeholders from the name,
 * the git user, the date and the time. The fixture points git's global configuration at a file in
 * a temporary folder and turns off the system configuration. Each test therefore decides the git
 * user name by what it writes to that file, or falls back to the USER variable.
 */
#include "engine/config/branch_names.h"

#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantorel::engine {
namespace {

TEST(CleanNamePart, KeepsSafeCharactersAndOneDashPerRun) {
  // Letters are lowercased and non-ASCII bytes are dropped. Each run of other characters becomes
  // one dash, and dashes at the ends are trimmed. Underscores and dots stay, and an empty result
  // becomes user.
  const std::pair<std::string, std::string> cases[] = {
      {"Add Login Page", "add-login-page"},
      {"feature/Auth--Flow", "feature-auth-flow"},
      {"release_2.0", "release_2.0"},
      {"\xC3\xA9t\xC3\xA9", "t"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "user"},
      {"!!!", "user"},
      {"  -a b-  ", "a-b"},
      {"x:y::z", "x-y-z"},
  };
  for (const auto& [text, cleaned] : cases) EXPECT_EQ(clean_name_part(text), cleaned) << text;
}

TEST(RandomBranchWords, DrawEveryWordOfBothListsAndNoOther) {
  std::set<std::string> nature, music;
  // 20000 draws make missing any of the 34 nature or 26 music words very unlikely. Requiring exact
  // set equality also shows nothing else is drawn.
  for (int i = 0; i < 20000; ++i) {
    const std::string words = random_branch_words();
    // Splitting at the first dash works because no listed word contains one.
    const std::size_t dash = words.find('-');
    ASSERT_NE(dash, std::string::npos);
    nature.insert(words.substr(0, dash));
    music.insert(words.substr(dash + 1));
  }
  EXPECT_EQ(nature,
            (std::set<std::string>{"aurora", "cascade", "crystal", "drift",  "echo", "ember", "fern",  "flume", "frost",
                                   "glade",  "grove",   "haze",    "ivy",    "jade", "luna",  "mist",  "nova",  "opal",
                                   "petal",  "prism",   "rain",    "ripple", "sage", "shade", "spark", "star",  "stone",
                                   "storm",  "tide",    "vale",    "wave",   "wisp", "wren",  "zephyr"}));
  EXPECT_EQ(music, (std::set<std::string>{"allegro", "aria",  "ballad", "cadence", "canon",   "chord", "coda",
                                          "duet",    "forte", "fugue",  "harmony", "hymn",    "lilt",  "lyric",
                                          "melody",  "motif", "opus",   "prelude", "refrain", "rondo", "sonata",
                                          "tempo",   "trill", "tune",   "verse",   "waltz"}));
}

class BranchNames : public ::testing::Test {
 protected:
  std::string generate(const std::string& name, std::optional<std::string> schema) {
    std::optional<BranchNameConfig> config;
    // Without a schema the default schema applies.
    if (schema) config = BranchNameConfig{*schema};
    auto result = generate_branch_name(name, config, dir_.path().string());
    // A failure is reported with its message and turned into an empty string, so the caller's
    // comparison fails as well.
    EXPECT_TRUE(result) << result.error().message;
    return result ? *result : "";
  }

  testing::TempDir dir_;
  // Declared after dir_ so that dir_ exists when its path is taken. The next field keeps the
  // system configuration out, so only the test's file can set user.name.
  testing::ScopedEnv git_config_{"GIT_CONFIG_GLOBAL", (dir_.path() / "gitconfig").c_str()};
  testing::ScopedEnv no_system_{"GIT_CONFIG_NOSYSTEM", "1"};
};

TEST_F(BranchNames, DefaultSchemaUsesTheGitUserName) {
  testing::write_file(dir_ / "gitconfig", "[user]\n\tname = Dev\n");
  // The default schema joins the cleaned user, the cleaned name, a date_time stamp and the two
  // random words with dots.
  const std::regex pattern(R"(dev\.add-search\.\d{8}_\d{4}\.[a-z]+-[a-z]+)");
  EXPECT_TRUE(std::regex_match(generate("Add Search", std::nullopt), pattern));
}

TEST_F(BranchNames, UserFallsBackToUserThenToTheWordUser) {
  testing::write_file(dir_ / "gitconfig", "");
  {
    testing::ScopedEnv user("USER", "Jane Doe");
    // With no git user name, USER is used and cleaned to jane-doe.
    EXPECT_EQ(generate("n", "{user}"), "jane-doe");
  }
  testing::ScopedEnv no_user("USER", nullptr);
  // With USER unset too, the word user fills in.
  EXPECT_EQ(generate("n", "{user}/{name}"), "user/n");
}

TEST_F(BranchNames, PlaceholdersAndOtherBraces) {
  testing::write_file(dir_ / "gitconfig", "");
  EXPECT_TRUE(std::regex_match(generate("x", "{date}-{ts}"), std::regex(R"(\d{8}-\d{8}_\d{4})")));
  // Only known lowercase placeholders are replaced; unknown ones and the uppercase form stay as
  // written.
  EXPECT_EQ(generate("x", "{name}-{other}-{NAME}"), "x-{other}-{NAME}");
}

TEST_F(BranchNames, NameOnlySchemaRunsNothing) {
  // With PATH pointing nowhere, no program can start. A {name}-only schema must still succeed,
  // while the default schema, which needs the git user, fails with the operating system's
  // not-found error.
  testing::ScopedEnv no_path("PATH", "/nonexistent");
  EXPECT_EQ(generate("Add Search", "{name}"), "add-search");
  EXPECT_EQ(generate("!!!", "{name}"), "user");
  auto failed = generate_branch_name("x", std::nullopt, dir_.path().string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vantorel::engine
