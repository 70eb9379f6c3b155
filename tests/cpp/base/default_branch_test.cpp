/*
 * Tests choosing a repository's default branch: default_branch_among decides from an init default
 * name and origin's branch names alone, and the git-backed lookups are checked in a sandbox
 * repository whose origin state is changed step by step.
 */
#include "base/default_branch.h"

#include <gtest/gtest.h>

#include "support/git_sandbox.h"

namespace vantorel {
namespace {

TEST(DefaultBranchAmong, InitDefaultBranchThenTheOneOfMainAndMaster) {
  using Branches = std::vector<std::string>;
  // Each case gives the init default (empty: none), origin's branch names and the expected choice.
  // {"trunk", {"master"}} gives "master" because trunk is not on origin, while {"", {"main",
  // "master"}} gives nothing since both exist and neither wins; "main/x" is not "main".
  const struct {
    std::string initial;
    Branches origin;
    std::optional<std::string> base;
  } cases[] = {
      {"", {"main"}, "main"},
      {"", {"master"}, "master"},
      {"", {"main", "master"}, std::nullopt},
      {"trunk", {"main", "master", "trunk"}, "trunk"},
      {"trunk", {"master"}, "master"},
      {"", {}, std::nullopt},
      {"", {"main/x"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(default_branch_among(c.initial, c.origin), c.base) << c.initial;
}

// Fails the test on an error and then answers nullopt, so the caller's comparison still has a
// value to check.
std::optional<std::string> answer(const std::expected<std::optional<std::string>, SystemError>& result) {
  EXPECT_TRUE(result) << result.error().message;
  return result ? *result : std::nullopt;
}

TEST(LocalDefaultBranch, IsFoundWithoutOriginHead) {
  testing::GitSandbox sandbox;
  const std::string repo = sandbox.repo();
  EXPECT_EQ(answer(local_default_branch(repo)), "main");
  // What `git remote add origin ...; git push -u origin main` leaves: no origin/HEAD.
  sandbox.git(repo, {"remote", "set-head", "origin", "--delete"});
  // Without origin/HEAD, default_branch finds nothing while local_default_branch still answers
  // "main".
  EXPECT_EQ(answer(default_branch(repo)), std::nullopt);
  EXPECT_EQ(answer(local_default_branch(repo)), "main");
  // Origin now has main, master and trunk: an init default that origin lacks leaves no answer, one
  // it has is chosen.
  sandbox.git(repo, {"push", "-q", "origin", "main:master", "main:trunk"});
  sandbox.git(repo, {"config", "init.defaultBranch", "elsewhere"});
  EXPECT_EQ(answer(local_default_branch(repo)), std::nullopt);  // main or master: not a guess
  sandbox.git(repo, {"config", "init.defaultBranch", "trunk"});
  EXPECT_EQ(answer(local_default_branch(repo)), "trunk");
}

}  // namespace
}  // namespace vantorel
