/*
 * Tests agent_failure_text, which builds one message from an agent's program name and its run
 * result: stdout, stderr and exit status, in that order. The cases show which output lines are
 * kept for each program and which known errors gain a hint in parentheses.
 */
#include "engine/agent/failure.h"

#include <gtest/gtest.h>

namespace vantorel::engine {
namespace {

TEST(AgentFailureText, TheStatusTheLinesThatSayWhyAndAHint) {
  const struct {
    std::string program;
    AgentRunResult result;
    std::string expected;
  } cases[] = {
      {"claude", {"", "no tokens left\n", 2}, "claude exited with status 2: no tokens left"},
      {"claude", {"", "", 3}, "claude exited with status 3"},
      // claude prints its errors on stdout; a hint says what to do.
      {"claude",
       {"There's an issue with the selected model (claude-nope-1). It may not exist.\n", "", 1},
       "claude exited with status 1: There's an issue with the selected model (claude-nope-1). It may not exist. "
       "(the model is unknown to claude: pick another with --model or agent_model)"},
      {"claude",
       {"Invalid API key · Fix external API key\n", "", 1},
       "claude exited with status 1: Invalid API key · Fix external API key (claude could not log in: check its "
       "login or API key)"},
      // codex writes a transcript first, then its error twice: the error, once.
      {"codex",
       {"", "user\nthe whole prompt\nmore prompt\nERROR: boom\nERROR: boom\n", 1},
       "codex exited with status 1: ERROR: boom"},
      {"gemini", {"", "a\nb\nc\nd\n", 1}, "gemini exited with status 1: b\nc\nd"},
  };
  for (const auto& [program, result, expected] : cases) EXPECT_EQ(agent_failure_text(program, result), expected);
}

// The third argument, the error text taken from the event stream, replaces the JSON line on
// stdout, and the login hint is still added.
TEST(AgentFailureText, WhatTheEventStreamSaidReplacesTheJsonLines) {
  const AgentRunResult streamed{R"({"type":"result","is_error":true,"result":"Invalid API key"})"
                                "\n",
                                "", 1};
  EXPECT_EQ(agent_failure_text("claude", streamed, "Invalid API key"),
            "claude exited with status 1: Invalid API key (claude could not log in: check its login or API key)");
}

}  // namespace
}  // namespace vantorel::engine
