/*
 * Tests of the message helpers. parse_message_output pulls a title and body out of model output,
 * and build_message_prompt wraps a diff, conventions and instructions in tagged sections, cutting
 * diffs that exceed a token budget. commit_message_text builds the final commit text, and
 * conflict_task builds the rebase-conflict task. The parse cases also pin down which reading wins
 * when several could apply.
 */
#include "ops/messages/messages.h"

#include <gtest/gtest.h>

#include "engine/prompt/tokenizer.h"
#include "ops/workflows/commit.h"
#include "ops/workflows/rebase_recovery.h"

namespace vantorel::ops {
namespace {

// The expectations trace a fallback order. First comes a JSON object or two-item array, then an
// object found inside a fence or prose, including one nested in another object. Only after that is
// the text split as plain lines.
TEST(ParseMessageOutput, EveryStageInOrder) {
  struct Case {
    std::string output;
    std::string title;
    std::string body;
  };
  // An object is skipped when it repeats "title", lacks "body" or has a non-string title; with
  // none usable, the first line becomes the title. The CRLF case shows carriage returns dropped
  // and the blank line kept as the body's leading newline.
  const Case cases[] = {
      {R"({"title": "add parser", "body": "why"})", "add parser", "why"},
      {"  \n"
       R"({"title": "t", "body": "", "extra": [1, {"x": 2}]})"
       "\n\n",
       "t", ""},
      {R"(["t", "b"])", "t", "b"},
      {"Here you go:\n```json\n{\"title\": \"fenced\", \"body\": \"b\"}\n```\nHope that helps {\"title\": \"later\", "
       "\"body\": \"\"}",
       "fenced", "b"},
      {R"(Sure. {"title": "x", "body": ""} done)", "x", ""},
      {R"(noise {"a": {"title": "inner", "body": "i"}} {"title": "second", "body": "s"})", "inner", "i"},
      {R"(text {"title": "dup", "title": "again", "body": ""} {"title": "ok", "body": "o"})", "ok", "o"},
      {R"({"title": "no body"})", R"({"title": "no body"})", ""},
      {"{ {{ } {\"title\": \"braces } in strings {\", \"body\": \"}{\"} }", "braces } in strings {", "}{"},
      {"add login page", "add login page", ""},
      {"first line\r\n\r\nsecond para\nthird", "first line", "\nsecond para\nthird"},
      {"```json\n{\"title\": 1, \"body\": \"b\"}\n```", "```json", "{\"title\": 1, \"body\": \"b\"}\n```"},
  };
  for (const Case& c : cases) {
    auto payload = parse_message_output(c.output);
    ASSERT_TRUE(payload) << c.output;
    EXPECT_EQ(payload->title, c.title) << c.output;
    EXPECT_EQ(payload->body, c.body) << c.output;
  }
}

// Blank includes tabs and CRLF, and the displayed error carries the "parse error:" prefix.
TEST(ParseMessageOutput, BlankOutputIsAParseError) {
  for (const char* output : {"", "  \n\t \r\n"}) {
    auto payload = parse_message_output(output);
    ASSERT_FALSE(payload);
    EXPECT_EQ(payload.error().display(), "parse error: empty message output");
  }
}

TEST(ParseMessageOutput, ManyBracesBeforeThePayloadStillParse) {
  std::string output;
  while (output.size() < (1u << 20)) output += "if (x) { y(); } else { z({a: 1}); }\n";
  output += R"({"title": "at the end", "body": "b"})";
  auto payload = parse_message_output(output);
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->title, "at the end");
}

// Each of 100,000 unclosed openings, object members or arrays, wraps the payload, and the
// innermost payload object must still be found.
TEST(ParseMessageOutput, DeeplyNestedValuesNeitherCrashNorHideThePayload) {
  for (const std::string& opening : {std::string("{\"a\": "), std::string("[")}) {
    std::string output;
    for (int i = 0; i < 100000; ++i) output += opening;
    output += R"({"title": "deep", "body": "b"})";
    auto payload = parse_message_output(output);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->title, "deep");
  }
  // A balanced array nested 100,000 deep with no payload must still succeed, with an empty body.
  auto payload = parse_message_output(std::string(100000, '[') + std::string(100000, ']'));
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->body, "");
}

// Without a diff only the task section appears. A diff is copied as given and then followed by a
// newline, so "D\n" leaves a blank line before the closing tag.
TEST(BuildMessagePrompt, WrapsTheDiffAndTheTask) {
  EXPECT_EQ(build_message_prompt(std::nullopt, "INSTRUCTIONS"), "<vr:task>\nINSTRUCTIONS\n</vr:task>");
  EXPECT_EQ(build_message_prompt("D\n", "I"), "<vr:diff>\nD\n\n</vr:diff>\n\n<vr:task>\nI\n</vr:task>");
}

// The first part checks that a diff of exactly 120,000 tokens, one per " the", is kept whole with
// no cut.
TEST(BuildMessagePrompt, CutsDiffsOverTheTokenBudgetToEveryFilesStatAndTheLargestHunks) {
  std::string exact;
  for (int i = 0; i < 120000; ++i) exact += " the";
  ASSERT_EQ(engine::count_tokens(exact), 120000u);
  EXPECT_EQ(build_message_prompt(exact, "I"), "<vr:diff>\n" + exact + "\n</vr:diff>\n\n<vr:task>\nI\n</vr:task>");

  // Sixty files of growing size: a prefix would keep the first ones only.
  std::string large;
  for (int file = 0; file < 60; ++file) {
    large +=
        "diff --git a/f" + std::to_string(file) + " b/f" + std::to_string(file) + "\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n";
    // File n gets 300·(n+1) lines, so f0 has 300 and f59 has 18,000, matching the stat lines
    // expected below.
    for (int line = 0; line < 300 * (file + 1); ++line) large += "+word " + std::to_string(line) + "\n";
  }
  const std::string prompt = build_message_prompt(large, "I");
  // The cut prompt may exceed diff_token_budget by at most 100 tokens.
  EXPECT_LE(engine::count_tokens(prompt), diff_token_budget + 100);
  EXPECT_NE(prompt.find("[diff cut to fit:"), std::string::npos);
  EXPECT_NE(prompt.find(" f0 | +300 -0\n"), std::string::npos);  // every file's stat line
  EXPECT_NE(prompt.find(" f59 | +18000 -0\n"), std::string::npos);
  EXPECT_NE(prompt.find("diff --git a/f59 b/f59"), std::string::npos);  // the largest hunk
  // The hunk of f0, the smallest file, is dropped, which a plain prefix cut would have kept.
  EXPECT_EQ(prompt.find("diff --git a/f0 b/f0"), std::string::npos);
}

// The request's fields are the instructions, the repository's conventions and the user's hint. For
// a commit, the conventions go in a commit_conventions section after a commitlint line, and the
// hint follows the instructions after a blank line. A PR uses a pr_template section instead.
TEST(BuildMessagePrompt, ConventionsAndTheUsersHint) {
  const MessageRequest request{"I", "type(scope): subject", "shorter"};
  EXPECT_EQ(build_message_prompt(std::nullopt, request, MessageKind::commit),
            "The repository's commit message rules (commitlint); follow them.\n<vr:commit_conventions>\ntype(scope): "
            "subject\n</vr:commit_conventions>\n\n<vr:task>\nI\n\nThe user read an earlier draft and asks: "
            "shorter\n</vr:task>");
  EXPECT_NE(build_message_prompt(std::nullopt, request, MessageKind::pr).find("<vr:pr_template>\n"), std::string::npos);
}

TEST(Instructions, BeginAsTheyShouldAndEndWithANewline) {
  EXPECT_TRUE(commit_message_instructions().starts_with("Generate a commit message for the staged changes."));
  EXPECT_TRUE(pr_message_instructions().starts_with("Generate a PR title and body for the changes on this branch."));
  for (std::string_view text : {commit_message_instructions(), pr_message_instructions()}) {
    EXPECT_TRUE(text.ends_with("\n"));
    for (const char* heading : {"## Output format", "## Title style", "## Body style"})
      EXPECT_NE(text.find(heading), std::string_view::npos) << heading;
  }
}

// Without repository rules, the title gets a "vr" prefix made of the parent names and then the
// task name. A body of only white space is dropped; otherwise title and body are kept as given,
// spaces included, separated by a blank line.
TEST(CommitMessageText, PrefixTitleAndNonBlankBody) {
  EXPECT_EQ(commit_message_text(MessagePayload{"add parser", ""}, "commit", {}), "vr commit: add parser");
  EXPECT_EQ(commit_message_text(MessagePayload{"t", "\n  \n"}, "commit", {}), "vr commit: t");
  EXPECT_EQ(commit_message_text(MessagePayload{" t ", " why "}, "implement", {"ship", "build"}),
            "vr ship build implement:  t \n\n why ");
}

// A repository with its own rules (commitlint, .vr/messages/commit.md) gets the subject as
// written: vr's marker goes into a trailer, joining the body's own trailer block.
TEST(CommitMessageText, RepositoryRulesKeepTheSubjectAndCarryTheMarkerAsATrailer) {
  const struct {
    std::string body;
    std::vector<std::string> parents;
    std::string expected;
  } cases[] = {
      {"", {}, "feat(api): add parser\n\nVr-Task: commit"},
      {"Why it matters.", {}, "feat(api): add parser\n\nWhy it matters.\n\nVr-Task: commit"},
      {"Why.\n\nRefs: #12\nCo-authored-by: A <a@b>",
       {"land"},
       "feat(api): add parser\n\nWhy.\n\nRefs: #12\nCo-authored-by: A <a@b>\nVr-Task: land commit"},
      {"Refs: #12", {}, "feat(api): add parser\n\nRefs: #12\nVr-Task: commit"},
      {"Not: a trailer block\nbecause this line is prose",
       {},
       "feat(api): add parser\n\nNot: a trailer block\nbecause this line is prose\n\nVr-Task: commit"},
  };
  // With the flag true, the subject is kept and a "Vr-Task:" trailer naming the parents and then
  // the task is added. It joins the last paragraph only when every line there is "Key: value";
  // otherwise it starts a new paragraph.
  for (const auto& [body, parents, expected] : cases)
    EXPECT_EQ(commit_message_text(CommitMessage{{"feat(api): add parser", body}, true}, "commit", parents), expected)
        << body;
  // With the flag false, the prefixed subject is used as in the tests above.
  EXPECT_EQ(commit_message_text(CommitMessage{{"add parser", ""}, false}, "commit", {}), "vr commit: add parser");
}

// The task names each conflicted path and the upstream, and it must tell the agent to stage,
// continue the rebase without an editor, and not abort.
TEST(ConflictTask, ListsThePathsAndSaysToFinishTheRebaseInProgress) {
  const std::string task = conflict_task({"a.txt", "b/c.txt"}, "origin/main");
  EXPECT_TRUE(
      task.starts_with("Resolve git rebase conflicts.\n\nConflicts:\na.txt\nb/c.txt\n\nA rebase onto origin/main "
                       "stopped on these files and is still in progress."))
      << task;
  for (const char* words : {"git add", "GIT_EDITOR=true git rebase --continue", "Do not abort the rebase"})
    EXPECT_NE(task.find(words), std::string::npos) << words;
}

}  // namespace
}  // namespace vantorel::ops
