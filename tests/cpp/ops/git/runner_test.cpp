#include "ops/git/runner.h"

#include <gtest/gtest.h>

#include "support/git_sandbox.h"

namespace vantorel::ops {
namespace {

TEST(Command, ShowsWhatRunsWithoutTheArgumentsMessagesLeaveOut) {
  const Command command = gh("/repo").args({"pr", "edit"}).unshown_arg("7").arg("--base").value("main");
  EXPECT_EQ(command.arguments, (std::vector<std::string>{"pr", "edit", "7", "--base", "main"}));
  EXPECT_EQ(command.shown(), "gh pr edit --base main");
  EXPECT_EQ(command.directory, std::filesystem::path("/repo"));
  EXPECT_FALSE(git("").directory);
}

TEST(Command, ACallersValueThatReadsAsAnOptionFailsWithoutRunning) {
  testing::GitSandbox sandbox;
  const std::string marker = (sandbox.base() / "marker").string();
  const Command command = git(sandbox.repo()).arg("fetch").value("--upload-pack=touch " + marker).value("main");
  ASSERT_TRUE(command.refused);
  auto fetched = checked(command);
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().display(), "git command failed: git fetch --upload-pack=touch " + marker + " main");
  EXPECT_EQ(fetched.error().stderr_text, *command.refused);
  auto status = attached(command);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->success());
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Recorded, AFailureBecomesCommandFailedWithTrimmedStderr) {
  testing::GitSandbox sandbox;
  testing::FakeGh fake(sandbox.base());
  fake.fail("pr merge", " boom \n");
  auto merged = recorded(gh(sandbox.repo()).args({"pr", "merge", "--squash", "--auto", "--subject", "T"}));
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().display(), "command failed: gh pr merge --squash --auto --subject T\nboom");
}

TEST(Recorded, AProgramThatCannotStartFailsWithEmptyStderr) {
  testing::TempDir dir;
  auto missing = recorded(Command{.program = "vantorel-no-such-program"}.in(dir.path().string()).arg("--flag"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "command failed: vantorel-no-such-program --flag\n");
}

TEST(CommandExists, IsTrueOnlyForAProgramThatStartsAndSucceeds) {
  EXPECT_TRUE(command_exists("git"));
  EXPECT_FALSE(command_exists("vantorel-no-such-program"));
}

}  // namespace
}  // namespace vantorel::ops
