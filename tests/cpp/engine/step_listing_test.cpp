/*
 * Tests list_steps and list_directions. They report every place a step or direction name is found,
 * in the order lookup searches those places, so a name's first entry is the one load_step loads.
 * Each ListedName carries its place (scope, folder and path), a summary taken from the body, and
 * the interactive flag from its front matter. HOME points into a temporary folder, which keeps
 * home-scope places under the test's control.
 */
#include "engine/prompt/step_listing.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "engine/prompt/steps.h"
#include "support/temp_dir.h"

namespace vantorel::engine {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// Collects pointers to every entry with that name, keeping list order; the pointers stay valid
// only while names is unchanged.
std::vector<const ListedName*> named(const std::vector<ListedName>& names, std::string_view name) {
  std::vector<const ListedName*> found;
  for (const ListedName& entry : names)
    if (entry.name == name) found.push_back(&entry);
  return found;
}

TEST(StepListing, PlacesInLookupOrderAndTheFirstIsTheOneLoaded) {
  TempDir dir;
  // Points home-scope lookup into the temporary folder for as long as this test runs.
  ScopedEnv home("HOME", (dir / "home").c_str());
  // For the same name, the repository's .vr/steps comes before its .claude/commands, and the
  // built-in comes last.
  write_file(dir / "repo/.vr/steps/review.md", "---\ninteractive: true\n---\n# Review\n\nMy own review.\n");
  write_file(dir / "repo/.claude/commands/review.md", "hidden\n");
  write_file(dir / "repo/.claude/commands/zeta.md", "Zeta step.\n");
  write_file(dir / "home/.vr/steps/alpha.md", "Alpha.\n");
  write_file(dir / "home/.claude/commands/implement.md", "Mine.\n");
  // Only .md files are steps, so notes.txt must not be listed.
  write_file(dir / "repo/.vr/steps/notes.txt", "not a step\n");

  const std::vector<ListedName> steps = list_steps(dir / "repo");
  const auto review = named(steps, "review");
  ASSERT_EQ(review.size(), 3u);
  EXPECT_EQ(review[0]->folder, ".vr/steps");
  EXPECT_EQ(review[0]->interactive, true);
  // The summary skips the front matter and the heading and takes the first line of prose.
  EXPECT_EQ(review[0]->summary, "My own review.");
  EXPECT_EQ(review[1]->folder, ".claude/commands");
  EXPECT_EQ(review[2]->scope, "builtin");
  EXPECT_EQ(review[2]->path, "builtin:review");
  PromptFiles files(dir / "repo", {});
  // The loaded body comes from the first listed candidate, with its front matter removed.
  EXPECT_EQ(load_step("review", dir / "repo", files)->body, "# Review\n\nMy own review.\n");

  const auto implement = named(steps, "implement");
  ASSERT_EQ(implement.size(), 2u);
  // Home's .claude/commands copy of implement is listed before the built-in one.
  EXPECT_EQ(implement[0]->scope, "home");
  EXPECT_EQ(named(steps, "alpha").front()->scope, "home");
  EXPECT_TRUE(named(steps, "notes").empty());
  // Built-ins carry their own front matter: design is interactive, while commit leaves the flag
  // unset.
  EXPECT_EQ(named(steps, "design").front()->interactive, true);
  EXPECT_EQ(named(steps, "commit").front()->interactive, std::nullopt);

  // Within a place, names are sorted; places keep lookup order.
  EXPECT_EQ(steps.front().name, "review");
  EXPECT_EQ(steps[1].name, "review");
  // The repository's .vr/steps holds only review, and its .claude/commands holds review and zeta,
  // sorted.
  EXPECT_EQ(steps[2].name, "zeta");
}

TEST(StepListing, DirectionsFromTheRepositoryThenBuiltIn) {
  TempDir dir;
  ScopedEnv home("HOME", (dir / "home").c_str());
  // Directions are looked up only in the repository and among the built-ins, so this home file
  // must not be listed.
  write_file(dir / "home/.vr/directions/ignored.md", "home directions are not looked up\n");
  write_file(dir / "repo/.vr/directions/craft.md", "My craft.\n");
  const std::vector<ListedName> directions = list_directions(dir / "repo");
  const auto craft = named(directions, "craft");
  ASSERT_EQ(craft.size(), 2u);
  EXPECT_EQ(craft[0]->scope, "repository");
  EXPECT_EQ(craft[0]->summary, "My craft.");
  EXPECT_EQ(craft[1]->path, "builtin:craft");
  EXPECT_TRUE(named(directions, "ignored").empty());
  EXPECT_EQ(directions.size(), 8u);  // seven built-in directions and one of the repository
}

TEST(StepListing, AMissingRepositoryListsTheBuiltIns) {
  TempDir dir;
  ScopedEnv home("HOME", (dir / "home").c_str());
  // With no repository folder and an empty home, only the 24 built-in steps are listed.
  EXPECT_EQ(list_steps(dir / "nowhere").size(), 24u);
}

TEST(StepListing, SubfoldersGiveNamesWithColonsAndFoldersNamedLikeFilesAreSaid) {
  TempDir dir;
  ScopedEnv home("HOME", (dir / "home").c_str());
  write_file(dir / "repo/.claude/commands/team/check.md", "Team check.\n");
  write_file(dir / "repo/.vr/steps/a/b/deep.md", "Deep.\n");
  // A colon in a file name keeps it out of the list, because its name would read as folder levels.
  write_file(dir / "repo/.vr/steps/odd:name.md", "Unreachable: its name would be a folder level.\n");
  write_file(dir / "home/.claude/commands/mine/tool.md", "Mine.\n");
  write_file(dir / "repo/.vr/directions/sub/nested.md", "Directions have no levels.\n");
  // Folders named like .md files are skipped with a warning naming their path, so the built-in
  // review and craft stay the only entries.
  std::filesystem::create_directories(dir / "repo/.vr/steps/review.md");
  std::filesystem::create_directories(dir / "repo/.vr/directions/craft.md");
  write_file(dir / "outside/leak.md", "Outside.\n");
  // A folder link leading out of the repository is not entered, while a file link leading out is
  // listed with an empty summary.
  std::filesystem::create_directory_symlink(dir / "outside", dir / "repo/.vr/steps/linked");
  std::filesystem::create_symlink(dir / "outside/leak.md", dir / "repo/.vr/steps/lint.md");

  std::vector<std::string> warnings;
  // Captures the first field of each warning; the sink is reset right after listing so later code
  // does not write into this vector.
  log::set_sink([&](const log::Event& event) {
    if (event.level == log::Level::warn) warnings.push_back(log::to_string(event.fields.at(0).value));
  });
  const std::vector<ListedName> steps = list_steps(dir / "repo");
  const std::vector<ListedName> directions = list_directions(dir / "repo");
  log::set_sink({});

  ASSERT_EQ(named(steps, "team:check").size(), 1u);
  EXPECT_EQ(named(steps, "team:check")[0]->summary, "Team check.");
  EXPECT_EQ(named(steps, "team:check")[0]->folder, ".claude/commands");
  EXPECT_EQ(named(steps, "a:b:deep").size(), 1u);
  EXPECT_EQ(named(steps, "mine:tool").front()->scope, "home");
  EXPECT_TRUE(named(steps, "odd:name").empty());
  EXPECT_TRUE(named(steps, "linked:leak").empty());  // a folder linked out of the repository is not entered
  const auto lint = named(steps, "lint");            // a file linked out is listed, as lookup finds (and refuses) it
  // Two entries: the linked file and the built-in lint.
  ASSERT_EQ(lint.size(), 2u);
  EXPECT_EQ(lint[0]->summary, "");
  const auto review = named(steps, "review");
  ASSERT_EQ(review.size(), 1u);
  EXPECT_EQ(review[0]->scope, "builtin");  // the folder hides nothing
  EXPECT_TRUE(named(directions, "sub:nested").empty());
  EXPECT_EQ(named(directions, "craft").front()->scope, "builtin");
  EXPECT_EQ(warnings, (std::vector<std::string>{(dir / "repo/.vr/steps/review.md").string(),
                                                (dir / "repo/.vr/directions/craft.md").string()}));
  // Every name listed is one lookup reaches.
  PromptFiles files(dir / "repo", {});
  // Every listed name must either load or fail only because it leads outside the repository.
  for (const ListedName& step : steps) {
    auto loaded = load_step(step.name, dir / "repo", files);
    EXPECT_TRUE(loaded || loaded.error().text.ends_with("leads outside the repository; not read")) << step.name;
  }
}

}  // namespace
}  // namespace vantorel::engine
