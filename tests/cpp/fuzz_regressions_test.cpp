// Inputs the fuzzers found troublesome, kept under tests/data/fuzz/<harness>/ and run
// through the same code as their harness.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/config/config.h"
#include "engine/prompt/gitignore.h"
#include "engine/prompt/steps.h"
#include "engine/prompt/tokenizer.h"
#include "ops/gh/pull_requests.h"
#include "ops/messages/messages.h"

namespace vantorel {
namespace {

// Reads every file in the harness's folder under VANTOREL_FUZZ_REGRESSIONS as raw bytes; binary
// mode keeps line endings as the fuzzer wrote them. Files are read in directory order. A missing
// folder yields no inputs, so the test then passes with nothing to run.
std::vector<std::string> inputs_of(const char* harness) {
  std::vector<std::string> inputs;
  const std::filesystem::path folder = std::filesystem::path(VANTOREL_FUZZ_REGRESSIONS) / harness;
  if (!std::filesystem::is_directory(folder)) return inputs;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream file(entry.path(), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    inputs.push_back(content.str());
  }
  return inputs;
}

TEST(FuzzRegressions, ConfigurationTexts) {
  // Each used to hang the YAML reader; answering at all is the point.
  for (const std::string& input : inputs_of("config")) (void)engine::config_from_text(input);
}

TEST(FuzzRegressions, StepTexts) {
  for (const std::string& input : inputs_of("front_matter")) {
    auto step = engine::parse_step_text(input);
    if (step) {
      // Front matter is taken off the start of the text, so a parsed step's body must be the tail
      // of the input.
      EXPECT_TRUE(std::string_view(input).ends_with(step->body));
    }
  }
}

TEST(FuzzRegressions, AgentOutputsAndPullRequestLists) {
  for (const std::string& input : inputs_of("message_output")) (void)ops::parse_message_output(input);
  for (const std::string& input : inputs_of("pr_list")) (void)ops::parse_pr_list(input);
}

TEST(FuzzRegressions, GitignoreRules) {
  for (const std::string& input : inputs_of("gitignore")) {
    // Parsing each rule set and matching one file path is the whole check; no verdict is expected.
    const auto matcher = engine::GitignoreMatcher::parse(input);
    (void)matcher.is_ignored("a/b", false);
  }
}

TEST(FuzzRegressions, TokenCounts) {
  // Even empty or odd input must count as at least one token.
  for (const std::string& input : inputs_of("tokenizer")) EXPECT_GE(engine::count_tokens(input), 1u);
}

}  // namespace
}  // namespace vantorel
