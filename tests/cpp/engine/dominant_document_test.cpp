/*
 * Tests dominant_document_note, which names the document holding most of a prompt's tokens and
 * suggests an exclude line for the config file. It also tests exclude_item_for, which writes a
 * path as a YAML list item that matches exactly that file.
 */
#include "engine/prompt/dominant_document.h"

#include <gtest/gtest.h>

#include "engine/prompt/tokenizer.h"

namespace vantorel::engine {
namespace {

TEST(DominantDocument, IsTheOneOverHalfOfThePromptWithTheLineThatLeavesItOut) {
  PromptComponents components;
  components.docs = {{"README.md", "a short readme", "docs"}, {"HISTORY.md", std::string(4000, 'x') + " y", "docs"}};
  const std::uint64_t history = count_tokens(components.docs[1].content);
  // A total of history*100/88 tokens makes the document 88% of the prompt. At twice the document's
  // size it is exactly 50%, which is not over half. A total of zero yields no note.
  EXPECT_EQ(dominant_document_note(components, history * 100 / 88),
            "HISTORY.md is 88% of this prompt (" + std::to_string(history) +
                " tokens); leave it out with `exclude: [HISTORY.md]` in .vr/config.yaml");
  EXPECT_EQ(dominant_document_note(components, history * 2), std::nullopt);  // half is not most
  EXPECT_EQ(dominant_document_note(components, 0), std::nullopt);

  components.docs = {};
  components.area_docs = {{"src/NOTES.md", "notes " + std::string(2000, 'n'), "area"}};
  // Area documents are checked too. A path inside the repository gets a pattern, while an absolute
  // path outside it gets no note.
  EXPECT_NE(dominant_document_note(components, 400)->find("`exclude: [src/NOTES.md]`"), std::string::npos);
  components.area_docs = {{"/elsewhere/NOTES.md", "notes " + std::string(2000, 'n'), "area"}};
  EXPECT_EQ(dominant_document_note(components, 400), std::nullopt);  // no pattern of the repository names it
}

TEST(DominantDocument, ThePatternNamesExactlyThatFileInYaml) {
  // Glob characters are escaped with a backslash, and the item is then single-quoted. A single
  // quote inside the path is doubled. A leading dash forces quoting.
  const std::pair<const char*, const char*> cases[] = {
      {"HISTORY.md", "HISTORY.md"},
      {"docs/change-log_2.md", "docs/change-log_2.md"},
      {".github/NOTES.md", ".github/NOTES.md"},
      {"notes [old].md", R"('notes \[old].md')"},
      {"what*.md", R"('what\*.md')"},
      {"it's, here.md", R"('it''s, here.md')"},
      {"-dash.md", "'-dash.md'"},
  };
  for (const auto& [path, item] : cases) EXPECT_EQ(exclude_item_for(path), item) << path;
}

}  // namespace
}  // namespace vantorel::engine
