#include "ops/git/operations.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/git_sandbox.h"

namespace vantorel::ops {
namespace {

using testing::GitSandbox;

// A second clone of the sandbox's origin, for changes made "by someone else".
std::string other_clone(const GitSandbox& sandbox) {
  const std::string other = (sandbox.base() / "other").string();
  sandbox.git(sandbox.base(), {"clone", "-q", sandbox.origin(), other});
  return other;
}

TEST(PushCurrentBranch, CreatesTheUpstreamWhenThereIsNone) {
  GitSandbox sandbox;
  sandbox.git(sandbox.repo(), {"checkout", "-q", "-b", "topic"});
  const std::string head = sandbox.commit(sandbox.repo(), "topic work", {{"t.txt", "t\n"}});
  auto pushed = push_current_branch(sandbox.repo());
  ASSERT_TRUE(pushed) << pushed.error().display();
  EXPECT_EQ(sandbox.git(sandbox.repo(), {"rev-parse", "--abbrev-ref", "topic@{upstream}"}), "origin/topic");
  EXPECT_EQ(sandbox.git(sandbox.origin(), {"rev-parse", "topic"}), head);
}

TEST(PushCurrentBranch, RefusesADetachedHeadWithoutUpstream) {
  GitSandbox sandbox;
  sandbox.git(sandbox.repo(), {"checkout", "-q", "--detach"});
  auto pushed = push_current_branch(sandbox.repo());
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().display(), "not on a branch");
}

TEST(PushCurrentBranch, NeverForcesARejectedPushOnItsOwn) {
  GitSandbox sandbox;
  const std::string other = other_clone(sandbox);
  const std::string theirs = sandbox.commit(other, "theirs", {{"theirs.txt", "t\n"}});
  sandbox.git(other, {"push", "-q"});
  sandbox.git(sandbox.repo(), {"fetch", "-q"});  // a background fetch sees theirs
  sandbox.commit(sandbox.repo(), "ours", {{"ours.txt", "o\n"}});
  auto pushed = push_current_branch(sandbox.repo());
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().display(), "git error: git command failed: git push origin refs/heads/main:refs/heads/main");
  EXPECT_EQ(sandbox.git(sandbox.origin(), {"rev-parse", "main"}), theirs);
}

TEST(PushCurrentBranch, ForcesOnlyOverTheExpectedRemoteCommit) {
  GitSandbox sandbox;
  const std::string pushed_before = sandbox.commit(sandbox.repo(), "second", {{"b.txt", "b\n"}});
  sandbox.git(sandbox.repo(), {"push", "-q"});
  sandbox.git(sandbox.repo(), {"commit", "-q", "--amend", "-m", "second, rewritten"});
  const std::string rewritten = sandbox.git(sandbox.repo(), {"rev-parse", "HEAD"});

  // Someone pushed after the rewrite was planned: the lease no longer holds.
  const std::string other = other_clone(sandbox);
  const std::string theirs = sandbox.commit(other, "theirs", {{"theirs.txt", "t\n"}});
  sandbox.git(other, {"push", "-q"});
  sandbox.git(sandbox.repo(), {"fetch", "-q"});
  EXPECT_FALSE(push_current_branch(sandbox.repo(), pushed_before));
  EXPECT_EQ(sandbox.git(sandbox.origin(), {"rev-parse", "main"}), theirs);

  // Nobody did: the rewrite replaces exactly the commit it was based on.
  sandbox.git(other, {"push", "-q", "--force", "origin", pushed_before + ":refs/heads/main"});
  auto forced = push_current_branch(sandbox.repo(), pushed_before);
  ASSERT_TRUE(forced) << forced.error().display();
  EXPECT_EQ(sandbox.git(sandbox.origin(), {"rev-parse", "main"}), rewritten);
}

TEST(DeleteOriginBranch, DeletesTheBranchOnOrigin) {
  GitSandbox sandbox;
  sandbox.git(sandbox.repo(), {"push", "-q", "origin", "main:topic"});
  auto deleted = delete_origin_branch(sandbox.repo(), "topic");
  ASSERT_TRUE(deleted) << deleted.error().display();
  EXPECT_EQ(sandbox.git(sandbox.origin(), {"branch", "--list", "topic"}), "");
}

TEST(DeleteOriginBranch, FailsWithTheCommandLineAndTrimmedStderr) {
  GitSandbox sandbox;
  auto deleted = delete_origin_branch(sandbox.repo(), "nope");
  ASSERT_FALSE(deleted);
  const std::string stderr_text = deleted.error().stderr_text;
  EXPECT_NE(stderr_text.find("nope"), std::string::npos) << stderr_text;
  EXPECT_EQ(trim(stderr_text), stderr_text);
  EXPECT_EQ(deleted.error().display(), "command failed: git push origin --delete nope\n" + stderr_text);
}

TEST(DeleteOriginBranch, RefusesABranchThatGitWouldReadAsAnOption) {
  GitSandbox sandbox;
  auto deleted = delete_origin_branch(sandbox.repo(), "--receive-pack=x");
  ASSERT_FALSE(deleted);
  const std::string display = deleted.error().display();
  EXPECT_TRUE(display.starts_with("command failed: git push origin --delete --receive-pack=x\nrefused")) << display;
}

TEST(Fetch, UpdatesTheRemoteTrackingBranchOrFailsWithItsCommand) {
  GitSandbox sandbox;
  const std::string other = other_clone(sandbox);
  const std::string theirs = sandbox.commit(other, "theirs", {{"theirs.txt", "t\n"}});
  sandbox.git(other, {"push", "-q"});
  ASSERT_TRUE(fetch(sandbox.repo(), "origin", "main"));
  EXPECT_EQ(sandbox.git(sandbox.repo(), {"rev-parse", "origin/main"}), theirs);

  auto failed = fetch(sandbox.repo(), "origin", "nope");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "git command failed: git fetch origin nope");
  EXPECT_FALSE(failed.error().stderr_text.empty());
}

}  // namespace
}  // namespace vantorel::ops
