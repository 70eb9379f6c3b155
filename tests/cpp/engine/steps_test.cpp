#include "engine/prompt/steps.h"

#include <gtest/gtest.h>

#include "engine/errors.h"

namespace vantorel::engine {
namespace {

using Names = std::vector<std::string>;

TEST(ParseStepText, SplitsFrontMatterAndReadsTypedValues) {
  struct Case {
    std::string text;
    Names directions;
    std::optional<std::string> mode;
    std::optional<bool> interactive;
    std::string body;
  };
  const Case cases[] = {
      {"---\ndirections: craft\n---\nbody", {"craft"}, std::nullopt, std::nullopt, "body"},
      {"---\ndirections: [craft, scale]\n---\nbody", {"craft", "scale"}, std::nullopt, std::nullopt, "body"},
      {"---\ndirections: []\ndirection: craft\n---\nb", {"craft"}, std::nullopt, std::nullopt, "b"},
      {"---\ndirections: [craft, 3, {a: b}, flow]\n---\nb", {"craft", "flow"}, std::nullopt, std::nullopt, "b"},
      {"---\ndirections: 5\n---\nb", {}, std::nullopt, std::nullopt, "b"},
      {"---\ndirections: !!str craft\n---\nb", {"craft"}, std::nullopt, std::nullopt, "b"},
      {"---\nmode: auto\ninteractive: true\n---\nb", {}, "auto", true, "b"},
      {"---\nmode: 3\ninteractive: \"true\"\n---\nb", {}, std::nullopt, std::nullopt, "b"},
      {"---\n---\nthe text", {}, std::nullopt, std::nullopt, "the text"},
      {"---\n---\n\nthe text", {}, std::nullopt, std::nullopt, "\nthe text"},
      {"---\nno closing line\nbody", {}, std::nullopt, std::nullopt, "---\nno closing line\nbody"},
      {"plain body", {}, std::nullopt, std::nullopt, "plain body"},
      {"---\n- a list\n---\nb", {}, std::nullopt, std::nullopt, "b"},
      {"--", {}, std::nullopt, std::nullopt, "--"},
      {"---\nrequires: x\n---\nb---c", {}, std::nullopt, std::nullopt, "b---c"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_step_text(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->directions, c.directions) << c.text;
    EXPECT_EQ(parsed->mode, c.mode) << c.text;
    EXPECT_EQ(parsed->interactive, c.interactive) << c.text;
    EXPECT_EQ(parsed->body, c.body) << c.text;
  }
}

// A step's own commands: an entry that is no command is left out, as other values of the
// wrong type are.
TEST(ParseStepText, ReadsTheCommandsAStepMayRun) {
  const std::pair<std::string, Names> cases[] = {
      {"---\nallow: [git add, git commit]\n---\nb", {"git add", "git commit"}},
      {"---\nallow: pytest\n---\nb", {"pytest"}},
      {"---\nallow: [pytest, \"rm -rf *\", 3, \"make; curl x\", npm test]\n---\nb", {"pytest", "npm test"}},
      {"---\nallow: {a: b}\n---\nb", {}},
      {"---\nrequires: x\n---\nb", {}},
  };
  for (const auto& [text, allow] : cases) {
    auto parsed = parse_step_text(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->allow, allow) << text;
  }
}

TEST(ParseStepText, BadFrontMatterFailsWithTheReadersMessage) {
  for (const std::string& text :
       std::vector<std::string>{"---\na: [b\n---\nbody", "---\n" + std::string(5000, '[') + "\n---\nbody"}) {
    auto parsed = parse_step_text(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().rfind("error at line ", 0), 0u) << parsed.error();
  }
}

TEST(Errors, PromptErrorsBecomeEngineErrorsAsDisplayed) {
  using P = PromptError::Kind;
  const std::pair<PromptError, std::string> cases[] = {
      {{P::step_not_found, "x"}, "step not found: x"},
      {{P::flow_not_found, "x"}, "flow not found: x"},
      {{P::invalid_flow, "x"}, "invalid flow: x"},
      {{P::direction_not_found, "x"}, "execution failed: direction not found: x"},
      {{P::invalid_step, "x"}, "execution failed: invalid step: x"},
      {{P::invalid_direction, "x"}, "execution failed: invalid direction: x"},
      {{P::io, "x"}, "execution failed: io error: x"},
  };
  for (const auto& [prompt_error, display] : cases) EXPECT_EQ(EngineError(prompt_error).display(), display);
  EXPECT_EQ(EngineError(SystemError{"open", 2, "gone"}).display(), "io error: gone");
}

}  // namespace
}  // namespace vantorel::engine
