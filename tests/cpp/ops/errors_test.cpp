/*
 * Tests how the ops layer's errors read: display() gives the message and reason() gives the
 * detail. This is checked for OpsError, GitError and CommandFailure, and for plain and system
 * errors. As used here, a CommandFailure carries the program, the command as shown, its stderr and
 * a message for a command that could not start. Converting a CommandFailure or a GitError into
 * OpsError chooses the Kind by program. stderr_tail shortens stderr into the reason, and one test
 * runs a real failing git command in a GitSandbox.
 */
#include "ops/errors.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "ops/git/runner.h"
#include "support/git_sandbox.h"

namespace vantorel::ops {
namespace {

TEST(OpsError, EveryKindDisplaysItsTemplate) {
  // Each value converts to OpsError. A git failure gets "git error: " around the git layer's text,
  // while a gh failure reads in gh's words with no prefix. Engine errors take "core error: ", and
  // command_failed puts stderr after a line break.
  const struct {
    OpsError error;
    std::string display;
  } cases[] = {
      {CommandFailure{"git", "git push", "rejected", ""}, "git error: git command failed: git push"},
      {CommandFailure{"gh", "gh pr list", "HTTP 401", ""}, "gh command failed: gh pr list"},
      {GitError(plain_error("No such file or directory (os error 2)")),
       "git error: io error: No such file or directory (os error 2)"},
      {engine::EngineError(engine::EngineError::Kind::execution_failed, "agent crashed"),
       "core error: execution failed: agent crashed"},
      {system_error("posix_spawnp", ENOENT), "io error: No such file or directory (os error 2)"},
      {OpsError::command_failed(CommandFailure{"gh", "gh pr create", "no commits", ""}),
       "command failed: gh pr create\nno commits"},
      {OpsError::agent_failed("exit 3"), "agent failed: exit 3"},
      {OpsError::parse("empty message output"), "parse error: empty message output"},
      {OpsError::lint_failed(), "lint failed"},
      {OpsError::message("not on a branch"), "not on a branch"},
  };
  for (const auto& [error, display] : cases) EXPECT_EQ(error.display(), display);
}

TEST(GitError, AFailedCommandShowsItsTextAndGivesTheEndOfGitsMessageAsItsReason) {
  testing::GitSandbox sandbox;
  // rev-parse of a name that does not exist fails with git's own stderr, which becomes the reason
  // through stderr_tail.
  auto failed = run(git(sandbox.repo()).args({"rev-parse", "nope"}));
  ASSERT_FALSE(failed);
  const GitError error(failed.error());
  EXPECT_EQ(error.display(), "git command failed: git rev-parse nope");
  EXPECT_NE(error.failure.stderr_text.find("nope"), std::string::npos) << error.failure.stderr_text;
  EXPECT_EQ(error.reason(), stderr_tail(error.failure.stderr_text));
  EXPECT_FALSE(error.reason().empty());

  // Wrapping keeps the reason and only adds the git prefix to the display.
  const OpsError wrapped(error);
  EXPECT_EQ(wrapped.kind, OpsError::Kind::git);
  EXPECT_EQ(wrapped.display(), "git error: git command failed: git rev-parse nope");
  EXPECT_EQ(wrapped.reason(), error.reason());
}

// The git layer's texts are the module's primitives' (gh's too); a workflow words a failed
// command by its program, whichever error carried it.
TEST(CommandFailure, ReadsInEachLayersWordsAndInAWorkflowByItsProgram) {
  const std::string missing = "No such file or directory (os error 2)";
  // The expected texts come first as GitError, then as OpsError built from the failure or from the
  // GitError. When the fourth field is set, the failure shows as an io error with no reason, and a
  // gh failure becomes Kind::io while git stays Kind::git. The reason trims each line, so " !
  // [rejected]" loses its leading space.
  const struct {
    CommandFailure failure;
    std::string git_error, reason;
    OpsError::Kind kind;
    std::string in_a_workflow, workflow_reason;
  } cases[] = {
      {{"git", "git push origin main", "To origin\n ! [rejected]  main (fetch first)\n", ""},
       "git command failed: git push origin main",
       "To origin\n! [rejected]  main (fetch first)",
       OpsError::Kind::git,
       "git error: git command failed: git push origin main",
       "To origin\n! [rejected]  main (fetch first)"},
      {{"gh", "gh pr list --head x", " HTTP 401 \n\n", ""},
       "git command failed: gh pr list --head x",
       "HTTP 401",
       OpsError::Kind::gh,
       "gh command failed: gh pr list --head x",
       "HTTP 401"},
      {{"git", "git push", "", missing},
       "io error: " + missing,
       "",
       OpsError::Kind::git,
       "git error: io error: " + missing,
       ""},
      {{"gh", "gh pr view", "", missing}, "io error: " + missing, "", OpsError::Kind::io, "io error: " + missing, ""},
      // A program of no layer is reported in its own words.
      {{"xdg-open", "xdg-open x", "no browser\n", ""},
       "git command failed: xdg-open x",
       "no browser",
       OpsError::Kind::command_failed,
       "command failed: xdg-open x\nno browser",
       ""},
  };
  for (const auto& c : cases) {
    const GitError error(c.failure);
    EXPECT_EQ(error.display(), c.git_error);
    EXPECT_EQ(error.reason(), c.reason) << c.git_error;
    // Both conversions must give the same kind, display and reason.
    for (const OpsError& wrapped : {OpsError(c.failure), OpsError(error)}) {
      EXPECT_EQ(wrapped.kind, c.kind) << c.in_a_workflow;
      EXPECT_EQ(wrapped.display(), c.in_a_workflow);
      EXPECT_EQ(wrapped.reason(), c.workflow_reason) << c.in_a_workflow;
    }
  }
  // In the command's own words, trimmed, whatever the program; nothing after the line
  // break when it could not start.
  const struct {
    CommandFailure failure;
    std::string display;
  } own_words[] = {
      {{"gh", "gh pr merge 7 --squash", " boom \n\n", ""}, "command failed: gh pr merge 7 --squash\nboom"},
      {{"gh", "gh pr ready", "", missing}, "command failed: gh pr ready\n"},
      {{"git", "git push origin --delete b", "! [remote rejected] b (protected)\n", ""},
       "command failed: git push origin --delete b\n! [remote rejected] b (protected)"},
  };
  // command_failed moves the trimmed stderr into the display after a line break and leaves the
  // reason empty. With only a start failure, nothing follows the break.
  for (const auto& [failure, display] : own_words) {
    const OpsError error = OpsError::command_failed(failure);
    EXPECT_EQ(error.display(), display);
    EXPECT_EQ(error.reason(), "") << display;
  }
}

TEST(OpsError, TakesAReasonOnlyFromAFailedCommand) {
  // A refusal reads as the workflow's own message.
  const OpsError refused(GitError::refusal("not on a branch"));
  // A refusal carries no command, so it becomes a plain message with no reason; because() attaches
  // a reason explicitly.
  EXPECT_EQ(refused.kind, OpsError::Kind::message);
  EXPECT_EQ(refused.display(), "not on a branch");
  EXPECT_EQ(refused.reason(), "");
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
