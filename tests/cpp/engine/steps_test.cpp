/*
 * Tests parse_step_text, which splits a step's front matter from its body and reads typed keys. It
 * also tests load_step and load_direction, which find a name across places, and how a PromptError
 * displays as an EngineError. Front matter is read leniently: values of the wrong type are dropped
 * instead of failing, while malformed YAML fails as invalid_step. warnings_of captures the
 * warnings logged during a call, so tests can check which candidates were skipped.
 */
#include "engine/prompt/steps.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "engine/errors.h"
#include "engine/prompt/library.h"
#include "support/temp_dir.h"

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
  // A lone string becomes a one-item list, an empty directions list falls back to direction,
  // non-string items are dropped, and a !!str tag still counts. mode: 3 and a quoted "true" have
  // the wrong type and are ignored. Without a closing --- line the whole text is body, and only
  // the newline after the closing line is removed, so a following blank line stays in the body.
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
  // Unknown keys such as requires are ignored, and a --- inside the body's text is not a
  // delimiter.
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
  // Non-strings, a map, and in these cases entries holding * or ; are all dropped, leaving only
  // the plain commands.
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

TEST(ParseStepText, BadFrontMatterIsAnInvalidStepWithTheReadersMessage) {
  // An unclosed flow list and 5000 opening brackets must both fail as invalid steps whose message
  // gives a line position.
  for (const std::string& text :
       std::vector<std::string>{"---\na: [b\n---\nbody", "---\n" + std::string(5000, '[') + "\n---\nbody"}) {
    auto parsed = parse_step_text(text);
    ASSERT_FALSE(parsed);
    // rfind from position 0 checks that the message starts with this prefix.
    EXPECT_EQ(parsed.error().display().rfind("invalid step: error at line ", 0), 0u) << parsed.error().display();
  }
}

TEST(Errors, PromptErrorsBecomeEngineErrorsAsDisplayed) {
  using P = PromptError::Kind;
  // Every kind except step_not_found is shown under "execution failed", while a SystemError shows
  // only its message.
  const std::pair<PromptError, std::string> cases[] = {
      {{P::step_not_found, "x"}, "step not found: x"},
      {{P::direction_not_found, "x"}, "execution failed: direction not found: x"},
      {{P::invalid_step, "x"}, "execution failed: invalid step: x"},
      {{P::invalid_direction, "x"}, "execution failed: invalid direction: x"},
      {{P::io, "x"}, "execution failed: io error: x"},
  };
  for (const auto& [prompt_error, display] : cases) EXPECT_EQ(EngineError(prompt_error).display(), display);
  EXPECT_EQ(EngineError(SystemError{"open", 2, "gone"}).display(), "io error: gone");
}

// Warnings the core emitted while `body` ran, as "message (path)".
template <class Body>
std::vector<std::string> warnings_of(Body body) {
  std::vector<std::string> warnings;
  // Each warning becomes its message followed by each field in parentheses; the sink is cleared
  // after body so it does not outlive the captured vector.
  log::set_sink([&](const log::Event& event) {
    if (event.level != log::Level::warn) return;
    std::string line(event.message);
    for (const log::Field& field : event.fields) line += " (" + log::to_string(field.value) + ")";
    warnings.push_back(line);
  });
  body();
  log::set_sink({});
  return warnings;
}

TEST(LoadStep, AColonSeparatesFolderLevelsInEveryPlace) {
  testing::TempDir dir;
  testing::ScopedEnv home("HOME", (dir / "home").c_str());
  testing::write_file(dir / "repo/.claude/commands/team/check.md", "team check\n");
  testing::write_file(dir / "repo/.vr/steps/a/b/c.md", "deep\n");
  testing::write_file(dir / "home/.claude/commands/mine/tool.md", "my tool\n");
  PromptFiles files(dir / "repo", {});
  const std::pair<const char*, const char*> found[] = {
      {"team:check", "team check\n"}, {"a:b:c", "deep\n"}, {"mine:tool", "my tool\n"}};
  for (const auto& [name, body] : found) {
    auto step = load_step(name, dir / "repo", files);
    ASSERT_TRUE(step) << name << ": " << step.error().display();
    EXPECT_EQ(step->name, name);
    EXPECT_EQ(step->body, body);
  }
  EXPECT_EQ(load_step("team:nope", dir / "repo", files).error().display(), "step not found: team:nope");
  // Empty levels, . and .., slashes and the empty name are all refused as invalid_step with the
  // same phrase.
  for (const char* name : {"team:", ":check", "team::check", "team:..", "..:x", ".:x", "team/check", "a:b/c", ""}) {
    auto step = load_step(name, dir / "repo", files);
    ASSERT_FALSE(step) << name;
    EXPECT_EQ(step.error().kind, PromptError::Kind::invalid_step) << name;
    EXPECT_NE(step.error().text.find("is not a step name"), std::string::npos) << step.error().text;
  }
}

TEST(LoadStep, AFolderLinkedOutOfTheRepositoryIsRefusedAsAFileIs) {
  testing::TempDir dir;
  testing::ScopedEnv home("HOME", (dir / "home").c_str());
  testing::write_file(dir / "outside/check.md", "private\n");
  std::filesystem::create_directories(dir / "repo/.claude/commands");
  // team is a link to a folder outside the repository, and the step under it is refused the way
  // PromptFiles refuses a file leading outside.
  std::filesystem::create_directory_symlink(dir / "outside", dir / "repo/.claude/commands/team");
  PromptFiles files(dir / "repo", {});
  auto step = load_step("team:check", dir / "repo", files);
  ASSERT_FALSE(step);
  EXPECT_EQ(step.error().kind, PromptError::Kind::invalid_step);
  EXPECT_NE(step.error().text.find("leads outside the repository; not read"), std::string::npos);
}

TEST(LoadStep, AFolderNamedLikeAStepFileIsPassedOverWithAWarningNamingIt) {
  testing::TempDir dir;
  testing::ScopedEnv home("HOME", (dir / "home").c_str());
  std::filesystem::create_directories(dir / "repo/.vr/steps/review.md");
  std::filesystem::create_directories(dir / "repo/.vr/directions/craft.md");
  PromptFiles files(dir / "repo", {});
  std::optional<std::string> review_body;
  std::optional<std::string> craft_source;
  // An ASSERT inside the lambda returns only from the lambda, so results are copied out and
  // checked once the warnings are collected.
  const std::vector<std::string> warnings = warnings_of([&] {
    auto review = load_step("review", dir / "repo", files);
    ASSERT_TRUE(review) << review.error().display();
    review_body = review->body;
    auto craft = load_direction("craft", dir / "repo", files);
    ASSERT_TRUE(craft) << craft.error().display();
    craft_source = craft->source;
  });
  // Lookup passed over both folders and reached the built-ins.
  EXPECT_EQ(review_body, parse_step_text(*builtin_step("review"))->body);
  EXPECT_EQ(craft_source, "builtin:craft");
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "skipped a folder named like a step file, not one (" +
                              (dir / "repo/.vr/steps/review.md").string() + ")",
                          "skipped a folder named like a direction file, not one (" +
                              (dir / "repo/.vr/directions/craft.md").string() + ")",
                      }));
}

TEST(LoadStep, AnUnreadableCandidateIsAnIoErrorNamingIt) {
  testing::TempDir dir;
  testing::ScopedEnv home("HOME", (dir / "home").c_str());
  // A lone \xe9 byte is not valid UTF-8, so reading fails as an io error naming the file. The
  // repository candidate's full message is checked, but only the prefix for the home one.
  testing::write_file(dir / "repo/.vr/steps/latin.md", "caf\xe9");
  testing::write_file(dir / "home/.vr/steps/mine.md", "caf\xe9");
  PromptFiles files(dir / "repo", {});
  EXPECT_EQ(load_step("latin", dir / "repo", files).error().display(),
            "io error: " + (dir / "repo/.vr/steps/latin.md").string() + ": stream did not contain valid UTF-8");
  EXPECT_EQ(load_step("mine", dir / "repo", files)
                .error()
                .display()
                .rfind("io error: " + (dir / "home/.vr/steps/mine.md").string() + ": ", 0),
            0u);
}

}  // namespace
}  // namespace vantorel::engine
