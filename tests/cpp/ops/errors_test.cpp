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
      {OpsError(OpsError::Kind::load, "step not found: x"), "load error: step not found: x"},
      {system_error("posix_spawnp", ENOENT), "io error: No such file or directory (os error 2)"},
      {OpsError::command_failed("gh pr create", "no commits"), "command failed: gh pr create\nno commits"},
      {OpsError::agent_failed("exit 3"), "agent failed: exit 3"},
      {OpsError::parse("empty message output"), "parse error: empty message output"},
      {OpsError::lint_failed(), "lint failed"},
      {OpsError::message("not on a branch"), "not on a branch"},
  };
  for (const auto& [error, display] : cases) EXPECT_EQ(error.display(), display);
}

TEST(GitError, AFailedCommandShowsItsTextButKeepsGitsMessageApart) {
  testing::GitSandbox sandbox;
  auto failed = checked(git(sandbox.repo()).args({"rev-parse", "nope"}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "git command failed: git rev-parse nope");
  EXPECT_NE(failed.error().stderr_text.find("nope"), std::string::npos) << failed.error().stderr_text;
  EXPECT_EQ(OpsError(failed.error()).display(), "git error: git command failed: git rev-parse nope");
}

}  // namespace
}  // namespace vantorel::ops
