#include "ops/errors.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "ops/git/runner.h"
#include "support/git_sandbox.h"

namespace vantorel::ops {
namespace {

TEST(OpsError, EveryKindDisplaysItsTemplate) {
  const struct {
    OpsError error;
    std::string display;
  } cases[] = {
      {GitError::failed("git push", "rejected"), "git error: git command failed: git push"},
      {GitError::io_error("No such file or directory (os error 2)"),
       "git error: io error: No such file or directory (os error 2)"},
      {engine::EngineError(engine::EngineError::Kind::execution_failed, "agent crashed"),
       "core error: execution failed: agent crashed"},
      {system_error("posix_spawnp", ENOENT), "io error: No such file or directory (os error 2)"},
      {OpsError::command_failed("gh pr create", "no commits"), "command failed: gh pr create\nno commits"},
      {OpsError::agent_failed("exit 3"), "agent failed: exit 3"},
      {OpsError::parse("empty message output"), "parse error: empty message output"},
      {OpsError::lint_failed(), "lint failed"},
      {OpsError::message("not on a branch"), "not on a branch"},
  };
  for (const auto& [error, display] : cases) EXPECT_EQ(error.display(), display);
}

TEST(GitError, AFailedCommandShowsItsTextAndGivesTheEndOfGitsMessageAsItsReason) {
  testing::GitSandbox sandbox;
  auto failed = run(git(sandbox.repo()).args({"rev-parse", "nope"}));
  ASSERT_FALSE(failed);
  const GitError& error = failed.error();
  EXPECT_EQ(error.display(), "git command failed: git rev-parse nope");
  EXPECT_NE(error.stderr_text.find("nope"), std::string::npos) << error.stderr_text;
  EXPECT_EQ(error.reason(), stderr_tail(error.stderr_text));
  EXPECT_FALSE(error.reason().empty());

  const OpsError wrapped(error);
  EXPECT_EQ(wrapped.kind, OpsError::Kind::git);
  EXPECT_EQ(wrapped.display(), "git error: git command failed: git rev-parse nope");
  EXPECT_EQ(wrapped.reason(), error.reason());
}

TEST(OpsError, TakesAReasonOnlyFromAFailedCommand) {
  const struct {
    GitError error;
    OpsError::Kind kind;
    std::string display, reason;
  } cases[] = {
      {GitError::failed("git push origin main", "To origin\n ! [rejected]  main -> main (fetch first)\n"),
       OpsError::Kind::git, "git error: git command failed: git push origin main",
       "To origin\n! [rejected]  main -> main (fetch first)"},
      {GitError::io_error("No such file or directory"), OpsError::Kind::git,
       "git error: io error: No such file or directory", ""},
      // A refusal reads as the workflow's own message.
      {GitError::refusal("not on a branch"), OpsError::Kind::message, "not on a branch", ""},
  };
  for (const auto& [error, kind, display, reason] : cases) {
    const OpsError wrapped(error);
    EXPECT_EQ(wrapped.kind, kind) << display;
    EXPECT_EQ(wrapped.display(), display);
    EXPECT_EQ(wrapped.reason(), reason) << display;
  }
  const OpsError with_reason = OpsError::message("failed to checkout topic").because("would be overwritten");
  EXPECT_EQ(with_reason.display(), "failed to checkout topic");
  EXPECT_EQ(with_reason.reason(), "would be overwritten");
}

TEST(StderrTail, KeepsTheLastEightNonBlankLinesTrimmedAndCut) {
  std::string ten_lines;
  for (int i = 1; i <= 10; ++i) ten_lines += "  line " + std::to_string(i) + "\n";
  const std::string long_line(500, 'x');
  // A two-byte character across the 400-byte limit is left out whole.
  const std::string split_character = std::string(399, 'y') + "\xC3\xA9" + "z";
  const struct {
    std::string stderr_text, tail;
  } cases[] = {
      {"", ""},
      {" \n\t\n", ""},
      {"  fatal: bad revision  \n", "fatal: bad revision"},
      {"hint: one\n\n   \r\nfatal: two\n", "hint: one\nfatal: two"},
      {ten_lines, "line 3\nline 4\nline 5\nline 6\nline 7\nline 8\nline 9\nline 10"},
      {long_line, std::string(400, 'x')},
      {split_character, std::string(399, 'y')},
  };
  for (const auto& [stderr_text, tail] : cases) EXPECT_EQ(stderr_tail(stderr_text), tail) << stderr_text;
}

}  // namespace
}  // namespace vantorel::ops
