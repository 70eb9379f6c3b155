/*
 * Checks that parse_model splits a model text at its first colon into a backend and an optional
 * variant, filling a default variant for claude and gemini but not for codex. It also checks that
 * backend_of falls back to claude for any name it does not match exactly. It then checks that
 * agent_of returns either the agent's name or a refusal whose display() text is what a user reads.
 * That result depends on whether the model was given directly or came from the configuration.
 */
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
  // Only the first colon splits, so "codex:o3:high" keeps "o3:high" as its variant, and a bare
  // trailing colon gives an empty variant rather than the default.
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
    // Matching is exact, so a leading space, upper case, an empty text or "foo" all select claude.
    EXPECT_EQ(backend_of(spec), c.selected) << c.text;
  }
}

TEST(AgentOf, NamesTheAgentOrRefusesWithTheTextAUserReads) {
  struct Case {
    std::string model;
    ModelSource source;
    std::string agent_or_refusal;
  };
  // The same empty or unknown text is refused differently by source: given text names the agent
  // problem, configured text cites agent_model. Text of only blanks and control bytes counts as
  // empty.
  const Case cases[] = {
      {"claude:opus", ModelSource::given, "claude"},
      {"codex", ModelSource::given, "codex"},
      {"gemini:flash", ModelSource::configured, "gemini"},
      {"claude:", ModelSource::configured, "claude"},  // the configuration's own model choice stands
      {"claude:", ModelSource::given, "'claude:' names no model after the colon"},
      {" \t\x1c", ModelSource::given, "is empty; name an agent such as claude, codex or gemini"},
      {"glaude:opus", ModelSource::given,
       "unknown agent 'glaude' in 'glaude:opus'; use claude, codex or gemini, optionally with a model after a "
       "colon (claude:opus)"},
      {"GEMINI", ModelSource::given,
       "unknown agent 'GEMINI' in 'GEMINI'; use claude, codex or gemini, optionally with a model after a colon "
       "(claude:opus)"},
      {"gpt:5", ModelSource::configured,
       "the configuration's agent_model 'gpt:5' names no known agent (claude, codex or gemini)"},
      {"", ModelSource::configured,
       "the configuration's agent_model '' names no known agent (claude, codex or gemini)"},
  };
  for (const Case& c : cases) {
    const auto agent = agent_of(c.model, c.source);
    // Folds success and refusal into one string, so each case's single expected column covers both
    // outcomes.
    EXPECT_EQ(agent ? std::string(*agent) : agent.error().display(), c.agent_or_refusal) << c.model;
  }
}

}  // namespace
}  // namespace vantorel::engine
