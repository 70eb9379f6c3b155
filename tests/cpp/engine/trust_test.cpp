/*
 * Tests the trust gate on a repository's .vr/config.yaml. Gated keys in that file take effect only
 * when a record under home holds the file's SHA-256 for that repository, while other keys always
 * apply. load_config_and_trust merges the home and repository config and reports a TrustState, the
 * gated keys found and the hash. trust_repository_file writes an entry only if the hash still
 * matches the file, revoke_trust removes one, and a broken record is reported and left untouched.
 * trusted_repository names a worktree by its main checkout, so trust carries across worktrees.
 */
#include "engine/config/trust.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "engine/config/config_report.h"
#include "support/git_sandbox.h"
#include "support/temp_dir.h"

namespace vantorel::engine {
namespace {

using testing::TempDir;
using testing::write_file;

// Sets every gated key, and two keys that need no trust.
constexpr std::string_view repository_text =
    "lint_check: touch pwned\nyolo: true\nchrome: true\npaste: true\nagent_model: codex\nallow: [make test]\n"
    "push: true\ncontext: [r]\n";

// Gives each test a fresh temporary folder holding home and repo, with helpers that write each
// config file and trust a text's hash.
class Trust : public ::testing::Test {
 protected:
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path repo() const { return dir_ / "repo"; }
  std::filesystem::path record() const { return trust_record_path(home()); }
  void global(std::string_view text) const { write_file(home() / ".vr" / "config.yaml", text); }
  void project(std::string_view text) const { write_file(repo() / ".vr" / "config.yaml", text); }
  // The hash of text must match the repository file on disk for trust to be recorded, so call
  // project with the same text first.
  void trust(std::string_view text) const {
    auto trusted = trust_repository_file(home(), repo(), sha256_hex(text));
    ASSERT_TRUE(trusted) << trusted.error().display();
  }

  TempDir dir_;
};

TEST(Sha256, KnownDigests) {
  // Standard values for the empty string and "abc", so the digest must be 64 lower-case hex
  // characters.
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(Trust, GatedKeysOfTheRepositoryFileCountOnlyForTheContentTheUserTrusted) {
  // What happens before loading: nothing, trusting this content, trusting other content that the
  // file then replaces, corrupting the record, or recording the same hash under another path.
  enum class Before { nothing, trust_this, trust_other_content, broken_record, other_repository };
  struct Case {
    const char* name;
    std::string_view home_text;
    Before before;
    TrustState state;
    const char* agent_model;
    std::optional<std::string> lint_check;
    bool yolo;  // chrome and paste follow it
    std::vector<std::string> allow;
  };
  // claude:opus is the agent_model left when no file that counts sets one.
  const Case cases[] = {
      {"untrusted: gated keys dropped", "", Before::nothing, TrustState::untrusted, "claude:opus", {}, false, {}},
      {"untrusted: the home file's values stand",
       "agent_model: gemini\nlint_check: make\nyolo: true\nchrome: true\n"
       "paste: true\nallow: [pytest]\n",
       Before::nothing,
       TrustState::untrusted,
       "gemini",
       "make",
       true,
       {"pytest"}},
      // The repository's commands extend the home file's, as its exclude list does.
      {"trusted",
       "agent_model: gemini\nallow: [pytest]\n",
       Before::trust_this,
       TrustState::trusted,
       "codex",
       "touch pwned",
       true,
       {"pytest", "make test"}},
      {"changed since trusted", "", Before::trust_other_content, TrustState::changed, "claude:opus", {}, false, {}},
      {"broken record trusts nothing", "", Before::broken_record, TrustState::untrusted, "claude:opus", {}, false, {}},
      {"trust is per repository", "", Before::other_repository, TrustState::untrusted, "claude:opus", {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Home is wiped for each case so one case's record or config does not reach the next; the
    // repository file is rewritten below.
    std::filesystem::remove_all(home());
    global(c.home_text);
    // Trusting yolo: false and then writing repository_text leaves a record for content no longer
    // on disk, so the state is changed.
    if (c.before == Before::trust_other_content) {
      project("yolo: false\n");
      trust("yolo: false\n");
    }
    project(repository_text);
    if (c.before == Before::trust_this) trust(repository_text);
    // A record whose path is a number cannot be read, so the load must report record_error and
    // trust nothing.
    if (c.before == Before::broken_record) write_file(record(), "{\"repositories\": [{\"path\": 1}]}");
    // Same hash as the file but a different path: trust is keyed by repository as well as content.
    if (c.before == Before::other_repository)
      write_file(record(), R"({"repositories": [{"path": "/elsewhere", "sha256": ")" + sha256_hex(repository_text) +
                               R"(", "trusted_at": "2025-01-01T00:00:00Z"}]})");

    const ConfigLoad load = load_config_and_trust(home(), repo());
    // load.config is an expected that holds an optional, and both must hold before the config is
    // checked.
    ASSERT_TRUE(load.config && *load.config) << (load.config ? "nothing found" : load.config.error().display());
    const Config& config = **load.config;
    EXPECT_EQ(load.trust.state, c.state);
    // Only the broken record yields a record error.
    EXPECT_EQ(!load.trust.record_error.empty(), c.before == Before::broken_record) << load.trust.record_error;
    EXPECT_EQ(config.agent_model, c.agent_model);
    EXPECT_EQ(config.lint_check, c.lint_check);
    EXPECT_EQ(config.yolo, c.yolo);
    EXPECT_EQ(config.chrome, c.yolo);
    EXPECT_EQ(config.paste, c.yolo);
    EXPECT_EQ(config.allow, c.allow);
    EXPECT_TRUE(config.push);  // keys that need no trust work as ever
    EXPECT_EQ(config.context, std::vector<std::string>{"r"});
    // What the user is shown, whatever the state.
    ASSERT_EQ(load.trust.gated.size(), 6u);
    EXPECT_EQ(load.trust.gated[0].key, "lint_check");
    EXPECT_EQ(load.trust.gated[0].value, "touch pwned");
    EXPECT_EQ(load.trust.gated[1].value, "true");
    EXPECT_EQ(load.trust.gated[5].key, "allow");
    EXPECT_EQ(load.trust.gated[5].value, "[make test]");
    // The hash is that of the repository file now on disk.
    EXPECT_EQ(load.trust.sha256, sha256_hex(repository_text));
  }
}

TEST_F(Trust, AFileWithoutGatedKeysNeedsNoTrustAndNoRecord) {
  // The record is not JSON, yet no record error is reported, because this file sets no gated key.
  write_file(record(), "not json");
  project("push: true\n");
  const ConfigLoad load = load_config_and_trust(home(), repo());
  EXPECT_EQ(load.trust.state, TrustState::not_needed);
  EXPECT_EQ(load.trust.record_error, "");
  EXPECT_TRUE(load.config && *load.config && (*load.config)->push);
}

TEST_F(Trust, AWrongTypeInAnUntrustedKeyStillBreaksTheFile) {
  global("agent_model: gemini\n");
  // yolo: sometimes is not a boolean, so validation fails the whole load even though the untrusted
  // key would be dropped.
  project("yolo: sometimes\n");
  const ConfigLoad load = load_config_and_trust(home(), repo());
  ASSERT_FALSE(load.config);
  EXPECT_EQ(load.config.error().display().rfind("Config validation error: yolo", 0), 0u)
      << load.config.error().display();
}

// Finds a key's origin in the report; a key that is not listed counts as default_value.
ConfigOrigin origin(const ConfigReport& report, std::string_view key) {
  for (const ConfigKeyOrigin& entry : report.origins)
    if (entry.key == key) return entry.origin;
  return ConfigOrigin::default_value;
}

TEST_F(Trust, TheReportShowsTheStateAndOriginsLeaveOutIgnoredKeys) {
  global("agent_model: gemini\n");
  project(repository_text);
  const ConfigReport untrusted = config_report(home(), repo());
  EXPECT_EQ(untrusted.trust.state, TrustState::untrusted);
  EXPECT_EQ(origin(untrusted, "agent_model"), ConfigOrigin::home);
  // While untrusted, the repository's yolo is left out of the origins, so it reads as the default.
  EXPECT_EQ(origin(untrusted, "yolo"), ConfigOrigin::default_value);
  EXPECT_EQ(origin(untrusted, "push"), ConfigOrigin::repository);
  trust(repository_text);
  const ConfigReport trusted = config_report(home(), repo());
  EXPECT_EQ(trusted.trust.state, TrustState::trusted);
  EXPECT_EQ(trusted.config.agent_model, "codex");
  EXPECT_EQ(origin(trusted, "agent_model"), ConfigOrigin::repository);
}

TEST_F(Trust, TheRecordIsChangedOnlyForTheContentShownAndNeverOverwrittenWhenBroken) {
  project(repository_text);
  // The file changed between showing and the yes.
  auto refused = trust_repository_file(home(), repo(), sha256_hex("yolo: true\n"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("changed since it was shown"), std::string::npos)
      << refused.error().display();
  EXPECT_FALSE(path_exists(record()));
  // Without a home there is nowhere to record trust, so it fails.
  EXPECT_FALSE(trust_repository_file(std::nullopt, repo(), sha256_hex(repository_text)));

  trust(repository_text);
  project("yolo: true\n");
  trust("yolo: true\n");  // replaces the repository's entry
  auto entries = read_trust_record(home());
  ASSERT_TRUE(entries && entries->size() == 1u);
  EXPECT_EQ((*entries)[0].repository, std::filesystem::canonical(repo()).string());
  EXPECT_EQ((*entries)[0].sha256, sha256_hex("yolo: true\n"));
  // Only the length of trusted_at is compared, since the time it holds varies from run to run.
  EXPECT_EQ((*entries)[0].trusted_at.size(), std::string_view("2025-01-31T09:15:00Z").size());

  // revoke_trust tells whether an entry was removed: true the first time, then false.
  EXPECT_EQ(revoke_trust(home(), repo()), true);
  EXPECT_EQ(revoke_trust(home(), repo()), false);
  EXPECT_EQ(load_config_and_trust(home(), repo()).trust.state, TrustState::untrusted);

  // The record is no longer valid JSON: trust, revoke and read all fail, and the file keeps its
  // bytes as written.
  write_file(record(), "[1, 2");
  EXPECT_FALSE(trust_repository_file(home(), repo(), sha256_hex("yolo: true\n")));
  EXPECT_FALSE(revoke_trust(home(), repo()));
  EXPECT_FALSE(read_trust_record(home()));
  EXPECT_EQ(read_file(record()).value_or(""), "[1, 2");
}

TEST(TrustedRepository, ALinkedWorktreeIsNamedByItsMainCheckout) {
  testing::GitSandbox sandbox;
  // Canonical, so it compares equal to the resolved paths that trusted_repository returns.
  const std::filesystem::path main = std::filesystem::canonical(sandbox.repo());
  const std::filesystem::path linked = sandbox.base() / "app.linked";
  sandbox.git(main, {"worktree", "add", "-q", "-b", "linked", linked.string()});
  std::filesystem::create_directory_symlink(main, sandbox.base() / "shortcut");
  std::filesystem::create_directory(sandbox.base() / "plain");

  // A main checkout, its linked worktree and a link to it all give the canonical main path; a
  // plain folder gives its own canonical path.
  EXPECT_EQ(trusted_repository(main), main);
  EXPECT_EQ(trusted_repository(linked), main);
  EXPECT_EQ(trusted_repository(sandbox.base() / "shortcut"), main);
  EXPECT_EQ(trusted_repository(sandbox.base() / "plain"), std::filesystem::canonical(sandbox.base() / "plain"));

  // Trusted from the linked worktree, the same content is trusted in the main checkout.
  const std::filesystem::path home = sandbox.base() / "home";
  write_file(linked / ".vr" / "config.yaml", "yolo: true\n");
  write_file(main / ".vr" / "config.yaml", "yolo: true\n");
  ASSERT_TRUE(trust_repository_file(home, linked, sha256_hex("yolo: true\n")));
  // The record is found from main because linked resolves to the same repository and the content
  // hash matches.
  EXPECT_EQ(load_config_and_trust(home, main).trust.state, TrustState::trusted);
}

}  // namespace
}  // namespace vantorel::engine
