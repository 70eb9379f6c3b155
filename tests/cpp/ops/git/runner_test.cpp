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
  auto fetched = run(command);
  ASSERT_FALSE(fetched);
  EXPECT_TRUE(fetched.error().started());
  EXPECT_EQ(fetched.error().command, "git fetch --upload-pack=touch " + marker + " main");
  EXPECT_EQ(fetched.error().stderr_text, *command.refused);
  auto status = attached(command);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->success());
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Run, GivesTheUntrimmedOutputAndFeedsTheInputOnStdin) {
  testing::GitSandbox sandbox;
  EXPECT_EQ(testing::ok(run(git(sandbox.repo()).args({"hash-object", "--stdin"}), "hello\n")),
            "ce013625030ba8dba906f756967f9e9ca394464a\n");
  // Without input stdin is closed at once: a program reading it ends instead of waiting.
  EXPECT_EQ(testing::ok(run(Command{.program = "cat"})), "");
  // Input of any size, also what would read as an option.
  const std::string large = "--not-an-option\n" + std::string(1 << 20, 'x');
  EXPECT_EQ(testing::ok(run(Command{.program = "cat"}, large)), large);
}

TEST(Run, AFailureCarriesTheShownCommandAndGitsStderr) {
  testing::GitSandbox sandbox;
  auto failed = run(git(sandbox.repo()).args({"rev-parse", "--verify"}).unshown_arg("-q").arg("nope"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().started());
  EXPECT_EQ(failed.error().program, "git");
  EXPECT_EQ(failed.error().command, "git rev-parse --verify nope");
  EXPECT_EQ(failed.error().stderr_text, "");

  auto loud = run(git(sandbox.repo()).args({"rev-parse", "--verify", "nope"}));
  ASSERT_FALSE(loud);
  EXPECT_EQ(loud.error().stderr_text, "fatal: Needed a single revision\n");
}

TEST(Run, AProgramThatCannotStartFailsWithTheSystemsMessageNamingTheCommand) {
  testing::TempDir dir;
  auto missing = run(Command{.program = "vantorel-no-such-program"}.in(dir.path().string()).arg("--flag"));
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().started());
  EXPECT_EQ(missing.error().command, "vantorel-no-such-program --flag");
  EXPECT_EQ(missing.error().start_error, "No such file or directory (os error 2)");
  EXPECT_EQ(missing.error().reason(), "");
}

TEST(Run, AFailingGhIsAFailureOfGhWithItsStderr) {
  testing::GitSandbox sandbox;
  testing::FakeGh fake(sandbox.base());
  fake.fail("pr merge", " boom \n");
  auto merged = run(gh(sandbox.repo()).args({"pr", "merge", "--squash", "--auto", "--subject", "T"}));
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().program, "gh");
  EXPECT_EQ(merged.error().stderr_text, " boom \n");
  EXPECT_EQ(merged.error().reason(), "boom");
  EXPECT_EQ(OpsError(merged.error()).display(), "gh command failed: gh pr merge --squash --auto --subject T");
  EXPECT_EQ(OpsError::command_failed(merged.error()).display(),
            "command failed: gh pr merge --squash --auto --subject T\nboom");
}

TEST(CommandExists, IsTrueOnlyForAProgramThatStartsAndSucceeds) {
  EXPECT_TRUE(command_exists("git"));
  EXPECT_FALSE(command_exists("vantorel-no-such-program"));
}

}  // namespace
}  // namespace vantorel::ops
