#include "engine/prompt/gather.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "engine/prompt/diff.h"
#include "support/temp_dir.h"

namespace vantorel::engine {
namespace {

TEST(GatherContext, EmitsOneEventPerPhaseInOrder) {
  testing::TempDir repo;
  testing::write_file(repo / "README.md", "# readme\n");
  std::vector<std::string> events;
  log::set_sink([&](const log::Event& event) {
    EXPECT_EQ(event.target, "vantorel_engine::prompt");
    EXPECT_EQ(event.level, log::Level::debug);
    std::string line(event.message);
    for (const log::Field& field : event.fields)
      if (field.name != "elapsed_ms") line += " " + std::string(field.name) + "=" + log::to_string(field.value);
    EXPECT_EQ(event.fields.at(0).name, "elapsed_ms");
    events.push_back(line);
  });
  ContextRequest request{.repo_root = repo.path().string(), .directions = {"craft"}, .step = "implement"};
  request.diff_files = false;
  auto gathered = gather_context(request);
  log::set_sink({});
  ASSERT_TRUE(gathered) << gathered.error().display();
  EXPECT_EQ(events, (std::vector<std::string>{
                        "loaded step",
                        "loaded directions count=1",
                        "gathered docs count=1",
                        "gathered diff diff_tier=None has_diff=false",
                        "gathered working changes has_working_changes=false",
                        "gathered explicit files count=0",
                        "read clipboard has_clipboard=false",
                        "gathered area docs count=0",
                        "gathered context",
                    }));
}

TEST(GatherContext, AFailingPhaseEndsTheCallBeforeItsEvent) {
  std::vector<std::string> events;
  log::set_sink([&](const log::Event& event) { events.emplace_back(event.message); });
  auto gathered = gather_context(ContextRequest{.repo_root = "/nonexistent/vantorel", .step = "no-such-step"});
  log::set_sink({});
  ASSERT_FALSE(gathered);
  EXPECT_EQ(gathered.error().display(), "step not found: no-such-step");
  EXPECT_TRUE(events.empty());
}

TEST(ChangedLineCount, SumsEveryNumberButTheFileCount) {
  EXPECT_EQ(changed_line_count(" 3 files changed, 10 insertions(+), 2 deletions(-)\n"), 12u);
  EXPECT_EQ(changed_line_count(" 1 file changed, 5 insertions(+)\n"), 5u);
  EXPECT_EQ(changed_line_count(" 1 file changed, 4 deletions(-)\n"), 4u);
  EXPECT_EQ(changed_line_count("2 +3 x7 -1 4"), 7u);
  EXPECT_EQ(changed_line_count(""), 0u);
}

}  // namespace
}  // namespace vantorel::engine
