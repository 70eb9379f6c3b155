/*
 * Checks that prompt_sections splits a PromptComponents record into labelled pieces in the order
 * the prompt renders them, each counted in tokens. Each section's count must equal count_tokens of
 * its own text, and the counts must add up to token_count of the whole record.
 */
#include "engine/prompt/sections.h"

#include <gtest/gtest.h>

#include "engine/prompt/format.h"
#include "engine/prompt/tokenizer.h"

namespace vantorel::engine {
namespace {

TEST(PromptSections, EveryPieceInRenderingOrderAddingUpToTheTokenCount) {
  PromptComponents c;
  c.vantorel_doc = "usage text";
  // Each entry gives a path, a text and a source; below, the source becomes the section's detail.
  c.docs = {{"scratch/plan.md", "the plan", "scratch"}, {"README.md", "read me", "docs"}};
  c.summaries = {{"src", "summary", "summaries"}};
  c.area_docs = {{"src/README.md", "area text", "area"}};
  c.directions = {{"craft", "be careful", "builtin:craft"}, {"mine", "my way", "/r/.vr/directions/mine.md"}};
  c.step = Step{.name = "implement", .body = "do the work"};
  c.diff = "diff --git a/x b/x";
  c.diff_tier = DiffTier::UnifiedDiff;
  c.files = {{"x.py", "print(1)", "diff_files"}};
  c.clipboard = "pasted";
  c.run_mode = "auto";  // sentences of the rendering carry no content and are not sections
  c.wave = "w";

  const std::vector<PromptSection> sections = prompt_sections(c);
  // Each tuple holds kind, name, detail and text; the text serves only to compute the expected
  // token count. The diff's detail is its tier's name.
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> expected = {
      {"usage", "", "", "usage text"},
      {"document", "scratch/plan.md", "scratch", "the plan"},
      {"document", "README.md", "docs", "read me"},
      {"summary", "src", "summaries", "summary"},
      {"area", "src/README.md", "area", "area text"},
      {"direction", "craft", "builtin:craft", "be careful"},
      {"direction", "mine", "/r/.vr/directions/mine.md", "my way"},
      {"step", "implement", "", "do the work"},
      {"diff", "", "UnifiedDiff", "diff --git a/x b/x"},
      {"file", "x.py", "diff_files", "print(1)"},
      {"clipboard", "", "", "pasted"},
  };
  ASSERT_EQ(sections.size(), expected.size());
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [kind, name, detail, text] = expected[i];
    EXPECT_EQ(sections[i].kind, kind) << i;
    EXPECT_EQ(sections[i].name, name) << i;
    EXPECT_EQ(sections[i].detail, detail) << i;
    EXPECT_EQ(sections[i].tokens, count_tokens(text)) << i;
    sum += sections[i].tokens;
  }
  // Run mode and wave are set but have no section, yet the sum must still match the record's whole
  // count.
  EXPECT_EQ(sum, token_count(c));
}

// An empty record yields no sections at all, rather than sections counting zero tokens.
TEST(PromptSections, AnEmptyRecordHasNone) { EXPECT_TRUE(prompt_sections(PromptComponents{}).empty()); }

}  // namespace
}  // namespace vantorel::engine
