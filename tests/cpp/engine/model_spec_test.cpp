#include "engine/config/model_spec.h"

#include <gtest/gtest.h>

namespace vantorel::engine {
namespace {

TEST(ParseModel, SplitsAtTheFirstColonAndFillsDefaults) {
  struct Case {
    std::string text;
    std::string backend;
    std::optional<std::string> variant;
    AgentBackend selected;
  };
  const Case cases[] = {
      {"claude:opus", "claude", "opus", AgentBackend::claude},
      {"claude", "claude", "opus", AgentBackend::claude},
      {"claude:", "claude", "", AgentBackend::claude},
      {"gemini", "gemini", "2.5-pro", AgentBackend::gemini},
      {"gemini:flash", "gemini", "flash", AgentBackend::gemini},
      {"codex", "codex", std::nullopt, AgentBackend::codex},
      {"codex:o3:high", "codex", "o3:high", AgentBackend::codex},
      {"", "", std::nullopt, AgentBackend::claude},
      {" claude", " claude", std::nullopt, AgentBackend::claude},
      {"GEMINI", "GEMINI", std::nullopt, AgentBackend::claude},
      {"foo:bar", "foo", "bar", AgentBackend::claude},
  };
  for (const Case& c : cases) {
    const ModelSpec spec = parse_model(c.text);
    EXPECT_EQ(spec.backend, c.backend) << c.text;
    EXPECT_EQ(spec.variant, c.variant) << c.text;
    EXPECT_EQ(backend_of(spec), c.selected) << c.text;
  }
}

}  // namespace
}  // namespace vantorel::engine
