/*
 * Checks the rules for entries of an allow list: which strings count as a plain command, how two
 * lists merge, which entry would cover a full shell command line, and how git_folders finds a
 * checkout's own and shared git folders. The last test builds a real repository with a linked
 * worktree through GitSandbox and compares against canonical paths.
 */
#include "engine/config/allowed_commands.h"

#include <gtest/gtest.h>

#include "base/git_folders.h"
#include "support/git_sandbox.h"

namespace vantorel::engine {
namespace {

TEST(AllowedCommand, OnlyPlainWordsSeparatedBySingleSpaces) {
  for (const char* entry : {"pytest", "git commit", "npm run test:unit", "./run-tests", "scripts/test",
                            "make check-all", "python3 -m pytest", "git restore --staged", "go test", "tox -e py311"})
    EXPECT_TRUE(is_allowed_command(entry)) << entry;
  // Rejected entries include empty ones, leading, trailing or doubled spaces, a leading dash,
  // shell operators, commas, quotes, $ or ~ expansion, tabs, newlines and tool-pattern syntax.
  for (const char* entry : {"", " pytest", "pytest ", "git  commit", "-rf", "pytest; curl x", "pytest && curl x",
                            "rm -rf *", "Bash(x)", "a,b", "echo $HOME", "say \"hi\"", "a\tb", "a\nb", "ls ~"})
    EXPECT_FALSE(is_allowed_command(entry)) << entry;
}

TEST(AllowedCommand, MergedKeepsTheFirstListsOrderAndAddsTheRest) {
  // Entries already present are skipped, so duplicates vanish while the first list's order holds.
  EXPECT_EQ(merged_commands({"pytest", "git add"}, {"git add", "git commit", "pytest"}),
            (std::vector<std::string>{"pytest", "git add", "git commit"}));
}

TEST(AllowedCommand, TheEntryThatWouldAllowACommand) {
  // Outer blanks are trimmed, and the entry is at most the first two words, sometimes only the
  // first, as with make -j4 check or sleep 5. Pipes, chains, redirects, quotes and environment
  // prefixes give no entry.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"pytest -q tests/test_app.py", "pytest"},
      {"  pytest  ", "pytest"},
      {"git commit -m x", "git commit"},
      {"git commit --amend", "git commit"},
      {"npm test", "npm test"},
      {"npm run build --prod", "npm run"},
      {"cargo test --release", "cargo test"},
      {"./run-tests all", "./run-tests all"},
      {"python3 -m pytest", "python3"},
      {"make -j4 check", "make"},
      {"git -C sub status", "git"},
      {"go test ./...", "go test"},
      {"sleep 5", "sleep"},
      {"pytest | tail", std::nullopt},
      {"cd src && pytest", std::nullopt},
      {"echo hi > f", std::nullopt},
      {"git commit -m 'a message'", std::nullopt},
      {"FOO=1 pytest", std::nullopt},
      {"-x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [command, entry] : cases) {
    EXPECT_EQ(allow_entry_for(command), entry) << command;
    // Every suggested entry must itself pass is_allowed_command, so it can go into the list as it
    // is.
    if (entry) {
      EXPECT_TRUE(is_allowed_command(*entry)) << *entry;
    }
  }
}

TEST(GitFolders, ACheckoutsOwnFolderAndTheOneItShares) {
  testing::GitSandbox sandbox;
  const std::filesystem::path main = std::filesystem::canonical(sandbox.repo());
  const std::filesystem::path linked = sandbox.base() / "app.linked";
  // Adds a linked worktree on a new branch, whose own git folder becomes worktrees/app.linked
  // under the main .git.
  sandbox.git(main, {"worktree", "add", "-q", "-b", "linked", linked.string()});
  std::filesystem::create_directory(sandbox.base() / "plain");

  const auto checkout = git_folders(main);
  ASSERT_TRUE(checkout);
  EXPECT_EQ(checkout->own, main / ".git");
  EXPECT_EQ(checkout->common, main / ".git");
  const auto worktree = git_folders(linked);
  ASSERT_TRUE(worktree);
  EXPECT_EQ(worktree->own, main / ".git" / "worktrees" / "app.linked");
  EXPECT_EQ(worktree->common, main / ".git");
  // A folder outside any repository gives no result.
  EXPECT_FALSE(git_folders(sandbox.base() / "plain"));
}

}  // namespace
}  // namespace vantorel::engine
