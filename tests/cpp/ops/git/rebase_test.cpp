#include "ops/git/rebase.h"

#include <gtest/gtest.h>

#include "support/git_sandbox.h"

namespace vantorel::ops {
namespace {

// The sandbox's repository back on main, with a branch topic that changes README.md, pushed
// and then advanced on origin by another clone. Returns origin's topic.
std::string topic_ahead_on_origin(const testing::GitSandbox& sandbox) {
  sandbox.git(sandbox.repo(), {"checkout", "-q", "-b", "topic"});
  sandbox.commit(sandbox.repo(), "topic", {{"README.md", "# topic\n"}});
  sandbox.git(sandbox.repo(), {"push", "-q", "-u", "origin", "topic"});
  sandbox.git(sandbox.repo(), {"checkout", "-q", "main"});
  const std::string other = (sandbox.base() / "other").string();
  sandbox.git(sandbox.base(), {"clone", "-q", "-b", "topic", sandbox.origin(), other});
  const std::string theirs = sandbox.commit(other, "more topic", {{"more.txt", "m\n"}});
  sandbox.git(other, {"push", "-q"});
  return theirs;
}

TEST(CheckoutAndSync, SwitchesAndResetsTheBranchToOrigins) {
  testing::GitSandbox sandbox;
  const std::string theirs = topic_ahead_on_origin(sandbox);
  auto synced = checkout_and_sync(sandbox.repo(), "topic");
  ASSERT_TRUE(synced) << synced.error().display();
  EXPECT_EQ(sandbox.git(sandbox.repo(), {"symbolic-ref", "--short", "HEAD"}), "topic");
  EXPECT_EQ(sandbox.git(sandbox.repo(), {"rev-parse", "HEAD"}), theirs);
}

TEST(CheckoutAndSync, FailsWhenGitRefusesToCarryLocalChanges) {
  testing::GitSandbox sandbox;
  topic_ahead_on_origin(sandbox);
  testing::write_file(std::filesystem::path(sandbox.repo()) / "README.md", "# local edit\n");
  auto synced = checkout_and_sync(sandbox.repo(), "topic");
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error().display(), "failed to checkout topic");
  EXPECT_EQ(sandbox.git(sandbox.repo(), {"symbolic-ref", "--short", "HEAD"}), "main");
}

TEST(CheckoutAndSync, LeavesADirtyTreeUnsynced) {
  testing::GitSandbox sandbox;
  topic_ahead_on_origin(sandbox);
  const std::string local = sandbox.git(sandbox.repo(), {"rev-parse", "topic"});
  testing::write_file(std::filesystem::path(sandbox.repo()) / "notes.txt", "untracked\n");
  auto synced = checkout_and_sync(sandbox.repo(), "topic");
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error().display(), "working tree dirty; sync aborted");
  EXPECT_EQ(sandbox.git(sandbox.repo(), {"rev-parse", "HEAD"}), local);
}

TEST(CheckoutAndSync, RefusesABranchThatGitWouldReadAsAnOption) {
  testing::GitSandbox sandbox;
  auto synced = checkout_and_sync(sandbox.repo(), "--detach");
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error().display(), "failed to checkout --detach");
  EXPECT_EQ(sandbox.git(sandbox.repo(), {"symbolic-ref", "--short", "HEAD"}), "main");
}

}  // namespace
}  // namespace vantorel::ops
