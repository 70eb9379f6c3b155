/*
 * Tests how PromptComponents become prompt text. format_prompt renders each present component as a
 * vr: tagged section, in a fixed order, with its own lead sentence. token_count sums the tokens of
 * the content pieces, and content_pieces lists those pieces in rendering order. with_task appends
 * a task element.
 */
#include "engine/prompt/format.h"

#include <gtest/gtest.h>

#include "engine/prompt/tokenizer.h"

namespace vantorel::engine {
namespace {

// Only the usage document is set, which is the smallest non-empty prompt.
PromptComponents with_doc() {
  PromptComponents components;
  components.vantorel_doc = "DOC";
  return components;
}

TEST(FormatPrompt, UsageDocumentAloneIsTheWholePrompt) {
  EXPECT_EQ(format_prompt(with_doc()), "<vr:vantorel>\nDOC\n</vr:vantorel>");
  // Empty components render to an empty string, with no separators at all.
  EXPECT_EQ(format_prompt(PromptComponents{}), "");
}

// The mode is matched exactly and case-sensitively. Auto, unknown modes and no mode add no
// sentence.
TEST(FormatPrompt, RunModeSentenceOnlyForExactModes) {
  const std::string auto_sentence =
      "Run mode is auto (headless). Proceed without pausing for questions. If you need clarification, make the "
      "best assumption you can and append any open questions to `scratch/questions.md`.";
  const std::string interactive_sentence =
      "Run mode is interactive. This is a conversation\xE2\x80\x94"
      "ask questions, propose approaches, and wait for "
      "feedback before taking major actions.";
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"auto", auto_sentence}, {"interactive", interactive_sentence}, {"Auto", ""}, {"batch", ""}, {std::nullopt, ""}};
  for (const auto& [mode, sentence] : cases) {
    PromptComponents components;
    components.run_mode = mode;
    EXPECT_EQ(format_prompt(components), sentence) << mode.value_or("(none)");
  }
}

// Sections are separated by blank lines. A document's tag is its file name without the directory
// and the last extension, so scratch/plan.md becomes plan and notes.old.md becomes notes.old. The
// files heading is followed by a single newline, not a blank line. The clipboard's trailing
// newline is kept, and another newline comes before its closing tag.
TEST(FormatPrompt, EverySectionInOrderWithItsTemplate) {
  PromptComponents c = with_doc();
  c.run_mode = "auto";
  c.wave = "w1";
  c.docs = {{"scratch/plan.md", "P", "scratch"}, {"notes.old.md", "N", "docs"}, {"README.md", "R", "docs"}};
  c.summaries = {{"src/a.rs", "S", ""}};
  c.area = "src/engine";
  c.area_docs = {{"src/ARCH.md", "A", "area"}};
  c.directions = {{"craft", "C1", "builtin:craft"}, {"flow", "F1", "builtin:flow"}};
  c.step = Step{"implement", {}, std::nullopt, "BODY", std::nullopt};
  c.diff = "DIFF";
  c.files = {{"x.txt", "X", "diff_files"}, {"y/z.md", "Z", "diff_files"}};
  c.clipboard = "CLIP\n";
  c.message = "MSG";
  const std::string expected =
      "<vr:vantorel>\nDOC\n</vr:vantorel>\n\n"
      "Run mode is auto (headless). Proceed without pausing for questions. If you need clarification, make the best "
      "assumption you can and append any open questions to `scratch/questions.md`.\n\n"
      "<vr:wave name=\"w1\">\nYou are building toward the w1 program of work.\nRoadmap context is included in docs "
      "below.\n</vr:wave>\n\n"
      "Repository documentation. Follow STYLE carefully. May include design artifacts (scratch/) and internal docs "
      "(reports/).\n\n<vr:docs>\n<vr:plan>\nP\n</vr:plan>\n\n<vr:notes.old>\nN\n</vr:notes.old>\n\n<vr:README>\nR\n"
      "</vr:README>\n</vr:docs>\n\n"
      "Pre-generated codebase summaries.\n\n<vr:summaries>\n<vr:summary path=\"src/a.rs\">\nS\n</vr:summary>\n"
      "</vr:summaries>\n\n"
      "Area docs for `src/engine`. Architectural context from parent directories.\n\n<vr:area>\n<vr:ARCH>\nA\n"
      "</vr:ARCH>\n</vr:area>\n\n"
      "Directions for this work.\n\n<vr:directions>\n<vr:direction:craft>\nC1\n</vr:direction:craft>\n"
      "<vr:direction:flow>\nF1\n</vr:direction:flow>\n</vr:directions>\n\n"
      "The step.\n\n<vr:step:implement>\nBODY\n</vr:step:implement>\n\n"
      "Changes on this branch (diff against main).\n\n<vr:diff>\nDIFF\n</vr:diff>\n\n"
      "Reference files for this task. Includes parent documentation for context.\n<vr:files>\n"
      "<vr:file path=\"x.txt\">\nX\n</vr:file>\n<vr:file path=\"y/z.md\">\nZ\n</vr:file>\n</vr:files>\n\n"
      "Content from clipboard.\n\n<vr:clipboard>\nCLIP\n\n</vr:clipboard>\n\n"
      "Additional instructions from user.\n\n<vr:message>\nMSG\n</vr:message>";
  EXPECT_EQ(format_prompt(c), expected);
}

// A single direction takes the singular heading. Files without a diff still bring the diff
// heading. Area documents without an area name are headed with "area".
TEST(FormatPrompt, SingleDirectionAndLoneSections) {
  PromptComponents one;
  one.directions = {{"craft", "C", "builtin:craft"}};
  EXPECT_EQ(format_prompt(one), "Direction for this work.\n\n<vr:direction:craft>\nC\n</vr:direction:craft>");

  PromptComponents files_only;
  files_only.files = {{"a.md", "A", "diff_files"}};
  EXPECT_EQ(format_prompt(files_only),
            "Changes on this branch (diff against main).\n\nReference files for this task. Includes parent "
            "documentation for context.\n<vr:files>\n<vr:file path=\"a.md\">\nA\n</vr:file>\n</vr:files>");

  PromptComponents area_without_name;
  area_without_name.area_docs = {{"a/X.md", "A", "area"}};
  EXPECT_EQ(format_prompt(area_without_name),
            "Area docs for `area`. Architectural context from parent directories.\n\n<vr:area>\n<vr:X>\nA\n"
            "</vr:X>\n</vr:area>");
}

// Three empty directions add exactly 3, since each piece counts at least one token. The run mode,
// wave and message add nothing. The expected sum counts the one-character diff and clipboard as
// one token each.
TEST(TokenCount, SumsContentPiecesEachAtLeastOne) {
  PromptComponents c = with_doc();
  EXPECT_EQ(token_count(c), count_tokens("DOC"));
  c.directions = {{"a", "", ""}, {"b", "", ""}, {"c", "", ""}};
  EXPECT_EQ(token_count(c), count_tokens("DOC") + 3);
  const std::uint64_t before = token_count(c);
  c.run_mode = "auto";
  c.wave = "a wave with many words";
  c.message = "a message with many words";
  EXPECT_EQ(token_count(c), before);
  c.step = Step{"s", {}, std::nullopt, "step body", std::nullopt};
  c.diff = "d";
  c.clipboard = "x";
  c.docs = {{"a.md", "doc", "docs"}};
  c.files = {{"b", "file", "diff_files"}};
  c.summaries = {{"c", "summary", ""}};
  c.area_docs = {{"d.md", "area doc", "area"}};
  EXPECT_EQ(token_count(c), before + count_tokens("step body") + 1 + 1 + count_tokens("doc") + count_tokens("file") +
                                count_tokens("summary") + count_tokens("area doc"));
}

// Each piece is listed as kind:name:detail=text. The detail is the document's source, or the diff
// tier's name for the diff. Usage and clipboard pieces have no name. Every text here is non-empty,
// so the plain sum of count_tokens must equal token_count.
TEST(ContentPieces, EveryPieceInRenderingOrderAddingUpToTheTokenCount) {
  PromptComponents c;
  c.vantorel_doc = "usage text";
  c.docs = {{"scratch/plan.md", "the plan", "scratch"}, {"README.md", "read me", "docs"}};
  c.summaries = {{"src", "summary", "summaries"}};
  c.area_docs = {{"src/README.md", "area text", "area"}};
  c.directions = {{"craft", "be careful", "builtin:craft"}, {"mine", "my way", "/r/.vr/directions/mine.md"}};
  c.step = Step{.name = "implement", .body = "do the work"};
  c.diff = "diff --git a/x b/x";
  c.diff_tier = DiffTier::UnifiedDiff;
  c.files = {{"x.py", "print(1)", "diff_files"}};
  c.clipboard = "pasted";
  c.run_mode = "auto";  // sentences of the rendering carry no content and are not pieces
  c.wave = "w";
  c.message = "not a content piece";

  std::vector<std::string> listed;
  std::uint64_t tokens = 0;
  for (const PromptPiece& piece : content_pieces(c)) {
    listed.push_back(std::string(piece.kind) + ":" + std::string(piece.name) + ":" + std::string(piece.detail) + "=" +
                     std::string(piece.text));
    tokens += count_tokens(piece.text);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "usage::=usage text",
                        "document:scratch/plan.md:scratch=the plan",
                        "document:README.md:docs=read me",
                        "summary:src:summaries=summary",
                        "area:src/README.md:area=area text",
                        "direction:craft:builtin:craft=be careful",
                        "direction:mine:/r/.vr/directions/mine.md=my way",
                        "step:implement:=do the work",
                        "diff::UnifiedDiff=diff --git a/x b/x",
                        "file:x.py:diff_files=print(1)",
                        "clipboard::=pasted",
                    }));
  EXPECT_EQ(token_count(c), tokens);
  EXPECT_TRUE(content_pieces(PromptComponents{}).empty());
}

// The task goes after a blank line, wrapped in vr:task tags.
TEST(WithTask, AppendsTheTaskElement) { EXPECT_EQ(with_task("P", "T"), "P\n\n<vr:task>\nT\n</vr:task>"); }

}  // namespace
}  // namespace vantorel::engine
