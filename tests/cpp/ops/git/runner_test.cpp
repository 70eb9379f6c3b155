#include "ops/git/runner.h"

#include <gtest/gtest.h>

#include "support/git_sandbox.h"

namespace vantorel::ops {
namespace {

TEST(CommandLine, JoinsTheProgramAndItsArgumentsBySpaces) {
  EXPECT_EQ(command_line(CommandFailure{"gh", {"pr", "ready"}, ""}), "gh pr ready");
  EXPECT_EQ(command_line(CommandFailure{"gh", {}, ""}), "gh");
}

TEST(RunCaptured, AFailureBecomesCommandFailedWithTrimmedStderr) {
  testing::GitSandbox sandbox;
  testing::FakeGh gh(sandbox.base());
  gh.fail("pr merge", " boom \n");
  auto merged = run_captured(sandbox.repo(), "gh", {"pr", "merge", "--squash", "--auto", "--subject", "T"});
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().stderr_text, "boom");
  EXPECT_EQ(to_ops_error(merged.error()).display(), "command failed: gh pr merge --squash --auto --subject T\nboom");
}

TEST(RunCaptured, AProgramThatCannotStartFailsWithEmptyStderr) {
  testing::TempDir dir;
  auto missing = run_captured(dir.path().string(), "vantorel-no-such-program", {"--flag"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().program, "vantorel-no-such-program");
  EXPECT_EQ(missing.error().arguments, Arguments{"--flag"});
  EXPECT_EQ(missing.error().stderr_text, "");
  EXPECT_EQ(to_ops_error(missing.error()).display(), "command failed: vantorel-no-such-program --flag\n");
}

TEST(CommandExists, IsTrueOnlyForAProgramThatStartsAndSucceeds) {
  EXPECT_TRUE(command_exists("git"));
  EXPECT_FALSE(command_exists("vantorel-no-such-program"));
}

}  // namespace
}  // namespace vantorel::ops
