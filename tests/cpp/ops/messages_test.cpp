#include "ops/messages/messages.h"

#include <gtest/gtest.h>

#include "engine/prompt/tokenizer.h"
#include "ops/workflows/commit.h"
#include "ops/workflows/rebase_recovery.h"

namespace vantorel::ops {
namespace {

TEST(ParseMessageOutput, EveryStageInOrder) {
  struct Case {
    std::string output;
    std::string title;
    std::string body;
  };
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

TEST(ParseMessageOutput, DeeplyNestedValuesNeitherCrashNorHideThePayload) {
  for (const std::string& opening : {std::string("{\"a\": "), std::string("[")}) {
    std::string output;
    for (int i = 0; i < 100000; ++i) output += opening;
    output += R"({"title": "deep", "body": "b"})";
    auto payload = parse_message_output(output);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->title, "deep");
  }
  auto payload = parse_message_output(std::string(100000, '[') + std::string(100000, ']'));
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->body, "");
}

TEST(BuildMessagePrompt, WrapsTheDiffAndTheTask) {
  EXPECT_EQ(build_message_prompt(std::nullopt, "INSTRUCTIONS"), "<vr:task>\nINSTRUCTIONS\n</vr:task>");
  EXPECT_EQ(build_message_prompt("D\n", "I"), "<vr:diff>\nD\n\n</vr:diff>\n\n<vr:task>\nI\n</vr:task>");
}

TEST(BuildMessagePrompt, CutsDiffsOverTheTokenBudgetByCharacters) {
  std::string exact;
  for (int i = 0; i < 120000; ++i) exact += " the";
  ASSERT_EQ(engine::count_tokens(exact), 120000u);
  EXPECT_EQ(build_message_prompt(exact, "I"), "<vr:diff>\n" + exact + "\n</vr:diff>\n\n<vr:task>\nI\n</vr:task>");

  std::string large;
  while (large.size() < 1200000) large += "\xC3\xA9t\xC3\xA9 ";  // two-byte characters count once
  const std::string prompt = build_message_prompt(large, "I");
  // "été " is four characters in six bytes, so 420,000 characters are 630,000 bytes.
  EXPECT_EQ(prompt, "<vr:diff>\n" + large.substr(0, 630000) +
                        "\n\n[...diff truncated to fit context limit...]\n</vr:diff>\n\n<vr:task>\nI\n</vr:task>");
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

TEST(CommitMessageText, PrefixTitleAndNonBlankBody) {
  EXPECT_EQ(commit_message_text({"add parser", ""}, "commit", {}), "vr commit: add parser");
  EXPECT_EQ(commit_message_text({"t", "\n  \n"}, "commit", {}), "vr commit: t");
  EXPECT_EQ(commit_message_text({" t ", " why "}, "implement", {"ship", "build"}),
            "vr ship build implement:  t \n\n why ");
}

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
