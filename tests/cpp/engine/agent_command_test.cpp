#include "engine/agent/command.h"

#include <gtest/gtest.h>

namespace vantorel::engine {
namespace {

using Argv = std::vector<std::string>;

TEST(BuildAgentCommand, EveryRowInOrder) {
  struct Case {
    std::string backend;
    AgentLaunchOptions options;
    Argv expected;
  };
  const Case cases[] = {
      {"claude", {.auto_mode = true}, {"claude", "--print", "--dangerously-skip-permissions"}},
      {"claude",
       {.model_variant = "opus", .auto_mode = true, .stream = true, .chrome = true},
       {"claude", "--chrome", "--model", "opus", "--print", "--dangerously-skip-permissions", "--output-format",
        "stream-json", "--verbose"}},
      {"claude",
       {.model_variant = "opus", .skip_permissions = true},
       {"claude", "--model", "opus", "--dangerously-skip-permissions"}},
      {"claude", {.stream = true}, {"claude"}},
      {"claude",
       {.auto_mode = true, .skip_permissions = true},
       {"claude", "--print", "--dangerously-skip-permissions"}},
      {"Claude", {.cwd = "/w"}, {"claude"}},
      {"foo", {.model_variant = "x"}, {"claude", "--model", "x"}},
      {"codex", {}, {"codex", "--sandbox", "workspace-write"}},
      {"codex",
       {.cwd = "/w", .auto_mode = true},
       {"codex", "exec", "-C", "/w", "--sandbox", "workspace-write", "--full-auto"}},
      {"codex",
       {.model_variant = "o3", .cwd = "/w", .auto_mode = true, .stream = true, .skip_permissions = true},
       {"codex", "exec", "-c", "model=\"o3\"", "-C", "/w", "--json", "--sandbox", "danger-full-access", "-c",
        "approval_policy=\"never\""}},
      {"codex", {.model_variant = "a\"b"}, {"codex", "-c", "model=\"a\"b\"", "--sandbox", "workspace-write"}},
      {"gemini", {.cwd = "/w", .auto_mode = true, .chrome = true}, {"gemini"}},
      {"gemini",
       {.model_variant = "2.5-pro", .stream = true, .skip_permissions = true},
       {"gemini", "-m", "2.5-pro", "--output-format", "stream-json", "--yolo"}},
  };
  for (const Case& c : cases) EXPECT_EQ(build_agent_command(c.backend, c.options), c.expected) << c.backend;
}

}  // namespace
}  // namespace vantorel::engine
