/*
 * Checks that every embedded step and direction resolves through load_step and load_direction with
 * exactly the expected text and fields. The tables below list the expected built-ins and are
 * compared against the embedded resources' counts, so each embedded file needs an entry. The
 * Library fixture points HOME and the repository at empty directories, so only built-ins can
 * answer unless a test writes its own files.
 */
#include "engine/prompt/library.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/prompt/steps.h"
#include "resources/embedded.h"
#include "support/temp_dir.h"

namespace vantorel::engine {
namespace {

struct BuiltinStep {
  const char* name;
  const char* front_matter;  // the lines between the two "---" lines
};

// The front matter must match byte for byte, key order included. The interactive and review checks
// look only at the first line, so those keys must come first.
const BuiltinStep builtin_steps[] = {
    {"compress", "requires: diff vs main\nproduces: simpler code"},
    {"debug", "requires: error message or stacktrace (via clipboard -c)\nproduces: fixed code\ndiff_files: false"},
    {"gate",
     "working_changes: true\nrequires: code on branch\nproduces: polished code, scratch/<branch>-review.md\nallow: "
     "[git "
     "add, git commit]"},
    {"implement", "requires: scratch/<branch>.md\nproduces: code, tests\nallow: [git add, git commit]"},
    {"design", "interactive: true\nrequires: none\nproduces: scratch/<branch>.md"},
    {"explore", "interactive: true\nrequires: none\nproduces: understanding, scratch/notes.md (optional)"},
    {"refine", "interactive: true\nproduces: refined text"},
    {"5whys", "requires: diff from debug step\nproduces: scratch/<branch>.md"},
    {"expand", "requires: none\nproduces: scratch/expansion-opportunities.md"},
    {"ingest", "requires: roadmap/<wave>/ items\nproduces: scratch/<slug>.md"},
    {"iterate", "review: true\nrequires: scratch/review-*.md or review feedback\nproduces: scratch/<branch>.md"},
    {"kickoff", "requires: scratch/<slug>.md (ingested wave item)\nproduces: scratch/<slug>.md (elaborated design)"},
    {"polish", "requires: none\nproduces: scratch/polish-priorities.md"},
    {"reduce", "requires: none\nproduces: scratch/simplification-opportunities.md"},
    {"review", "working_changes: true\nrequires: none\nproduces: scratch/research.md"},
    {"roadmap", "requires: scratch/ analysis\nproduces: scratch/roadmap-proposal.md"},
    {"add-to-roadmap", "requires: scratch/ files to promote\nproduces: roadmap/ or reports/ files"},
    {"commit", "working_changes: true\nproduces: git commit\nallow: [git commit, git restore --staged]"},
    {"consolidate", "requires: scratch/ with multiple files\nproduces: scratch/ cleaned up and reorganized"},
    {"init", "interactive: true\nproduces: installed dependencies, .vr/config.yaml"},
    {"lint", "produces: passing lint checks"},
    {"rebase",
     "produces: rebased branch (or no-op if up-to-date)\nallow: [git fetch, git rebase, git add, git commit]"},
    {"synthesize", "requires: multiple drafts from forked agents\nproduces: scratch/synthesis.md"},
    {"validate", "requires: none\nproduces: validation report"},
};

const char* const builtin_directions[] = {"ceo",   "designer", "infra-engineer", "product-engineer",
                                          "craft", "flow",     "scale"};

class Library : public ::testing::Test {
 protected:
  // An empty repository and an empty home: only the built-ins can answer.
  testing::TempDir repo_;
  testing::TempDir home_;
  testing::ScopedEnv env_{"HOME", home_.path().c_str()};
  // The files lookup is rooted at the empty repository.
  PromptFiles files_{repo_.path(), {}};
};

TEST_F(Library, EveryBuiltinStepResolvesWithItsExactFrontMatter) {
  EXPECT_EQ(resources::steps().size(), std::size(builtin_steps));
  for (const BuiltinStep& expected : builtin_steps) {
    const auto text = builtin_step(expected.name);
    ASSERT_TRUE(text) << expected.name;
    const std::string header = "---\n" + std::string(expected.front_matter) + "\n---\n";
    EXPECT_TRUE(text->starts_with(header)) << expected.name;
    // Each built-in step's text, front matter included, is between 800 and 5700 bytes.
    EXPECT_GE(text->size(), 800u) << expected.name;
    EXPECT_LE(text->size(), 5700u) << expected.name;

    auto step = load_step(expected.name, repo_.path(), files_);
    ASSERT_TRUE(step) << expected.name;
    // The body is the text after the closing "---" line. A built-in step has no mode and no
    // directions, and its scope is builtin.
    EXPECT_EQ(step->body, text->substr(header.size())) << expected.name;
    EXPECT_FALSE(step->body.starts_with("---")) << expected.name;
    EXPECT_FALSE(step->mode) << expected.name;
    EXPECT_TRUE(step->directions.empty()) << expected.name;
    const bool interactive = std::string_view(expected.front_matter).starts_with("interactive: true");
    EXPECT_EQ(step->interactive, interactive ? std::optional<bool>(true) : std::nullopt) << expected.name;
    EXPECT_EQ(step->scope, StepScope::builtin) << expected.name;
    const bool review = std::string_view(expected.front_matter).starts_with("review: true");
    EXPECT_EQ(step->review, review ? std::optional<bool>(true) : std::nullopt) << expected.name;
  }
}

// The steps that ask the agent to commit may run git's commands for it; the others run
// only what the configuration's `allow` adds.
TEST_F(Library, BuiltinStepsAllowTheGitCommandsTheyAskFor) {
  const std::map<std::string, std::vector<std::string>> expected{
      {"implement", {"git add", "git commit"}},
      {"gate", {"git add", "git commit"}},
      {"commit", {"git commit", "git restore --staged"}},
      {"rebase", {"git fetch", "git rebase", "git add", "git commit"}},
  };
  // Steps missing from the map must allow no git command at all.
  for (const resources::EmbeddedFile& file : resources::steps()) {
    auto step = load_step(file.name, repo_.path(), files_);
    ASSERT_TRUE(step) << file.name;
    const auto found = expected.find(std::string(file.name));
    EXPECT_EQ(step->allow, found == expected.end() ? std::vector<std::string>{} : found->second) << file.name;
  }
}

TEST_F(Library, EveryBuiltinDirectionResolvesWithoutFrontMatter) {
  EXPECT_EQ(resources::directions().size(), std::size(builtin_directions));
  for (const char* name : builtin_directions) {
    auto direction = load_direction(name, repo_.path(), files_);
    ASSERT_TRUE(direction) << name;
    // A built-in direction's source is "builtin:" followed by its name, and its content is 100 to
    // 1500 bytes with no front matter.
    EXPECT_EQ(direction->source, std::string("builtin:") + name);
    EXPECT_FALSE(direction->content.starts_with("---")) << name;
    EXPECT_GE(direction->content.size(), 100u) << name;
    EXPECT_LE(direction->content.size(), 1500u) << name;
    const std::string_view short_ones[] = {"craft", "flow", "scale"};
    if (std::find(std::begin(short_ones), std::end(short_ones), name) != std::end(short_ones)) {
      // craft, flow and scale hold exactly two newlines each.
      EXPECT_EQ(std::count(direction->content.begin(), direction->content.end(), '\n'), 2) << name;
    }
  }
}

TEST_F(Library, NamesAreExactAndKindsDoNotMix) {
  const std::pair<const char*, bool> lookups[] = {
      {"Commit", false}, {"commit ", false}, {"flow", false}, {"implement", true}};
  // Lookup is case-sensitive and does not trim spaces. "flow" is a direction, so it is not found
  // as a step.
  for (const auto& [name, found] : lookups) EXPECT_EQ(builtin_step(name).has_value(), found) << name;
  auto flow = load_step("flow", repo_.path(), files_);
  ASSERT_FALSE(flow);
  EXPECT_EQ(flow.error().display(), "step not found: flow");
  EXPECT_FALSE(builtin_direction("implement"));
  EXPECT_FALSE(builtin_direction("Craft"));
}

TEST_F(Library, RepositoryFilesHideBuiltins) {
  testing::write_file(repo_ / ".vr/steps/review.md", "my review");
  testing::write_file(repo_ / ".claude/commands/review.md", "not consulted");
  testing::write_file(repo_ / ".vr/directions/craft.md", "my craft");
  // A file under .vr/steps hides the built-in step, and the .claude/commands file of the same name
  // is not what gets loaded.
  EXPECT_EQ(load_step("review", repo_.path(), files_)->body, "my review");
  auto craft = load_direction("craft", repo_.path(), files_);
  ASSERT_TRUE(craft);
  EXPECT_EQ(craft->content, "my craft");
  // A repository direction's source is the path of its file.
  EXPECT_EQ(craft->source, (repo_ / ".vr/directions/craft.md").string());
}

TEST(UsageDocument, IsTheEmbeddedMarkdown) {
  // The usage document begins with the title heading and contains the tagline sentence.
  EXPECT_TRUE(usage_document().starts_with("# Vantorel\n"));
  EXPECT_NE(
      usage_document().find("Run prompts, hand off cleanly. Each step does one thing and leaves state for the next."),
      std::string_view::npos);
}

}  // namespace
}  // namespace vantorel::engine
