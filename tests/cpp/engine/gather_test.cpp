/*
 * Tests for gather_context, which turns a ContextRequest into PromptComponents or an EngineError,
 * and for changed_line_count. Each test builds a request with designated initializers and turns
 * off the pieces it does not look at, often with diff_files or vrdocs set to false. Tests that
 * watch the debug events install a capturing log sink, then reset it with an empty function before
 * asserting. That reset must come before the captured locals go out of scope.
 */
#include "engine/prompt/gather.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/text.h"
#include "engine/prompt/diff.h"
#include "engine/prompt/format.h"
#include "engine/prompt/standard_input.h"
#include "engine/prompt/tokenizer.h"
#include "support/git_sandbox.h"
#include "support/temp_dir.h"

namespace vantorel::engine {
namespace {

// The sink turns each event into one line: its message, then name=value for every field except
// elapsed_ms. That field's value changes from run to run, so the test only checks that it comes
// first.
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
  // The temporary repository holds only README.md, so "gathered docs" counts 1; the one direction
  // "craft" gives "loaded directions count=1".
  ContextRequest request{.repo_root = repo.path().string(), .directions = {"craft"}, .step = "implement"};
  // With diff_files off, the diff phase still logs its event, but reports diff_tier=None and
  // has_diff=false.
  request.diff_files = false;
  auto gathered = gather_context(request);
  // The sink is cleared before the assertion so that a failed ASSERT cannot leave it pointing at
  // `events` after the test returns.
  log::set_sink({});
  ASSERT_TRUE(gathered) << gathered.error().display();
  // Every phase logs exactly one event, in this order, and "gathered context" closes a successful
  // call.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "loaded step",
                        "loaded directions count=1",
                        "gathered docs count=1",
                        "gathered diff diff_tier=None has_diff=false",
                        "gathered working changes has_working_changes=false",
                        "read the review has_review=false",
                        "gathered explicit files count=0",
                        "read clipboard has_clipboard=false",
                        "gathered area docs count=0",
                        "gathered context",
                    }));
}

// Loading the step is the first phase, so an unknown step fails before anything is logged, not
// even "loaded step". The nonexistent repo_root is never reached.
TEST(GatherContext, AFailingPhaseEndsTheCallBeforeItsEvent) {
  std::vector<std::string> events;
  log::set_sink([&](const log::Event& event) { events.emplace_back(event.message); });
  auto gathered = gather_context(ContextRequest{.repo_root = "/nonexistent/vantorel", .step = "no-such-step"});
  log::set_sink({});
  ASSERT_FALSE(gathered);
  EXPECT_EQ(gathered.error().display(), "step not found: no-such-step");
  EXPECT_TRUE(events.empty());
}

TEST(GatherContext, StandardInputIsASectionOfItsOwnBoundedInSize) {
  testing::TempDir repo;
  // On failure the helper returns empty PromptComponents instead of stopping, so the EXPECT
  // reports the error and the later checks still run.
  const auto gathered = [&](std::optional<std::string> input) {
    ContextRequest request{.repo_root = repo.path().string(), .vrdocs = false, .diff_files = false};
    request.standard_input = std::move(input);
    auto components = gather_context(request);
    EXPECT_TRUE(components) << components.error().display();
    return components ? *components : PromptComponents{};
  };
  EXPECT_EQ(gathered(std::nullopt).standard_input, std::nullopt);
  // Input that is only whitespace counts as no input, so no section is made.
  EXPECT_EQ(gathered(" \n\t\n").standard_input, std::nullopt);  // blank, as an empty clipboard

  const PromptComponents failing = gathered("FAILED tests/test_app.py::test_x\n");
  // The section is a heading line, a blank line, then the text inside vr:stdin tags, followed by a
  // blank line before the closing tag.
  EXPECT_NE(format_prompt(failing).find("Content from standard input (piped to vr).\n\n<vr:stdin>\nFAILED "
                                        "tests/test_app.py::test_x\n\n</vr:stdin>"),
            std::string::npos);
  EXPECT_TRUE(failing.left_out.empty());
  // Standard input is the last of the content pieces.
  EXPECT_EQ(content_pieces(failing).back().kind, "standard input");

  // A stream longer than the limit keeps its beginning, says where it was cut, and is noted.
  std::string endless(standard_input_limit - 1, 'x');
  // The x's fill bytes 0 to limit-2, and the two-byte sequence begins at byte limit-1, so a cut at
  // exactly the limit would split it.
  endless += "\xc3\xa9 and more";  // a UTF-8 sequence across the limit is not split
  const PromptComponents cut = gathered(endless);
  ASSERT_TRUE(cut.standard_input);
  // The cut falls just before the sequence. What is kept is limit-1 x's, and then the newline that
  // opens the cut notice sits at byte limit-1.
  EXPECT_EQ(cut.standard_input->substr(0, standard_input_limit), std::string(standard_input_limit - 1, 'x') + "\n");
  EXPECT_NE(cut.standard_input->find("[standard input cut here: only its first 65,536 bytes are kept]"),
            std::string::npos);
  // The notice in the text and the left_out note both name the limit as 65,536 bytes.
  EXPECT_EQ(cut.left_out, (std::vector<std::string>{"standard input after its first 65,536 bytes"}));
}

TEST(GatherContext, TheReviewIsReadOnlyWhenWantedAndCutFromTheEndToItsBudget) {
  testing::TempDir repo;
  std::vector<bool> calls;  // `asked` of each call of the reader
  const ReviewText review{
      .head = "head", .items = {"thread one", "thread two", std::string(4000, 'x')}, .tail = "tail"};
  const auto gathered = [&](std::optional<std::string> step, std::optional<bool> wanted, std::uint64_t budget) {
    ContextRequest request{
        .repo_root = repo.path().string(), .step = std::move(step), .vrdocs = false, .diff_files = false};
    request.review = wanted;
    request.review_budget = budget;
    // The reader records `asked` and always returns the same three-thread review, so each call's
    // effect shows in `calls`.
    request.read_review = [&](bool asked, const std::vector<std::string>&) -> std::expected<ReviewText, EngineError> {
      calls.push_back(asked);
      return review;
    };
    auto components = gather_context(request);
    EXPECT_TRUE(components) << components.error().display();
    return components ? *components : PromptComponents{};
  };
  struct Case {
    std::optional<std::string> step;
    std::optional<bool> wanted;
    std::vector<bool> calls;
  };
  // "iterate" with no override calls the reader with asked=false, and "implement" does not call
  // it. An explicit false suppresses the call, and an explicit true calls it with asked=true.
  for (const Case& c : {Case{"iterate", std::nullopt, {false}}, Case{"implement", std::nullopt, {}},
                        Case{"iterate", false, {}}, Case{"implement", true, {true}}}) {
    calls.clear();
    const PromptComponents components = gathered(c.step, c.wanted, 0);
    EXPECT_EQ(calls, c.calls) << c.step.value_or("");
    // The review is present exactly when the reader was called, because this reader never reports
    // an absent review.
    EXPECT_EQ(components.review.has_value(), !c.calls.empty()) << c.step.value_or("");
  }

  // A budget of 0 keeps everything: head, each item and tail, joined by blank lines.
  const PromptComponents whole = gathered(std::nullopt, true, 0);
  EXPECT_EQ(*whole.review, "head\n\nthread one\n\nthread two\n\n" + std::string(4000, 'x') + "\n\ntail");
  EXPECT_NE(format_prompt(whole).find("\n\n<vr:review>\nhead\n"), std::string::npos);
  EXPECT_EQ(content_pieces(whole).back().kind, "review");
  const PromptComponents cut = gathered(std::nullopt, true, 50);
  // With a budget of 50 the 4000-byte last thread is dropped. Head, tail and the two short threads
  // stay, and a single note counts the one thread left out.
  EXPECT_EQ(*cut.review, "head\n\nthread one\n\nthread two\n\ntail");
  ASSERT_EQ(cut.left_out.size(), 1u);
  EXPECT_TRUE(cut.left_out[0].starts_with("1 of the review's 3 threads and reviews (")) << cut.left_out[0];
  EXPECT_TRUE(cut.left_out[0].ends_with("over budgets.review 50")) << cut.left_out[0];

  ContextRequest nothing{.repo_root = repo.path().string(), .vrdocs = false, .diff_files = false};
  nothing.review = true;
  nothing.read_review = [](bool, const std::vector<std::string>&) -> std::expected<ReviewText, EngineError> {
    // A reader that reports none_because gives no review section and a left_out note made of "the
    // review: " and the reason.
    return ReviewText{.none_because = "the branch has no open pull request"};
  };
  auto none = gather_context(nothing);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->review);
  EXPECT_EQ(none->left_out, (std::vector<std::string>{"the review: the branch has no open pull request"}));
  nothing.read_review = [](bool, const std::vector<std::string>&) -> std::expected<ReviewText, EngineError> {
    // A reader error ends gather_context with that same error; both its display text and its
    // reason come through.
    return std::unexpected(EngineError::message("could not read the review of pull request #1").because("boom"));
  };
  auto failed = gather_context(nothing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "could not read the review of pull request #1");
  EXPECT_EQ(failed.error().reason(), "boom");
}

TEST(GatherContext, TheWorkingChangesAreFittedToTheDiffBudgetWithTheBranchDiff) {
  // On a feature branch, six files of 40 to 240 lines are committed as branch work. Every line is
  // then edited in the working tree, and 300 untracked files are added, so the working changes are
  // large.
  testing::GitSandbox sandbox;
  const std::filesystem::path app = sandbox.repo();
  sandbox.git(app, {"checkout", "-q", "-b", "feature"});
  std::map<std::string, std::string> files;
  for (int file = 0; file < 6; ++file) {
    std::string text;
    for (int line = 0; line < 40 * (file + 1); ++line) text += "line " + std::to_string(line) + " of a file\n";
    files["src/f" + std::to_string(file) + ".txt"] = text;
  }
  sandbox.commit(app, "branch work", files);
  for (auto& [name, text] : files) {
    for (std::size_t at = 0; (at = text.find("of a", at)) != std::string::npos; ++at) text.replace(at, 4, "in the");
    testing::write_file(app / name, text);
  }
  for (int file = 0; file < 300; ++file) testing::write_file(app / ("new/untracked-" + std::to_string(file)), "n\n");

  const auto gathered = [&](std::uint64_t budget, bool diff) {
    ContextRequest request{.repo_root = app.string(), .vrdocs = false, .diff_files = diff};
    request.working_changes = true;
    request.diff_budget = budget;
    auto components = gather_context(request);
    EXPECT_TRUE(components) << components.error().display();
    return components ? *components : PromptComponents{};
  };
  // Budget 0 leaves the working changes uncut: more than 5000 tokens and no notes.
  const PromptComponents whole = gathered(0, false);
  ASSERT_TRUE(whole.working_changes);
  EXPECT_GT(count_tokens(*whole.working_changes), 5000u);
  EXPECT_TRUE(whole.left_out.empty());

  // Within 2000 tokens each file keeps its stat line. The untracked list is shortened, and hunks
  // are dropped smallest first, each with its own note.
  const PromptComponents alone = gathered(2000, false);
  ASSERT_TRUE(alone.working_changes);
  EXPECT_LE(count_tokens(*alone.working_changes), 2000u);
  for (int file = 0; file < 6; ++file)  // every file's stat line stays
    EXPECT_NE(alone.working_changes->find(" src/f" + std::to_string(file) + ".txt | +"), std::string::npos);
  EXPECT_NE(alone.working_changes->find("more untracked files"), std::string::npos);
  ASSERT_EQ(alone.left_out.size(), 2u);
  // The note gives the token count of the uncut working changes, written with thousands separators
  // as in "2,000".
  EXPECT_TRUE(alone.left_out[0].ends_with(" untracked file names (" +
                                          with_separators(count_tokens(*whole.working_changes)) +
                                          " tokens in all), over budgets.diff 2,000"))
      << alone.left_out[0];
  EXPECT_TRUE(alone.left_out[1].starts_with("the working changes' smallest hunks (")) << alone.left_out[1];

  // With the branch diff, the two share the budget.
  const PromptComponents both = gathered(2000, true);
  ASSERT_TRUE(both.diff && both.working_changes);
  // Together the two pieces may exceed the shared budget by at most 100 tokens.
  EXPECT_LE(count_tokens(*both.diff) + count_tokens(*both.working_changes), 2000u + 100u);
  for (const std::string& note : both.left_out)
    EXPECT_TRUE(note.ends_with("over budgets.diff 2,000, which the branch diff and the working changes share")) << note;
}

TEST(ChangedLineCount, SumsEveryNumberButTheFileCount) {
  // The leading number counts files and is left out: for 3 files, 10 insertions and 2 deletions
  // give 12.
  EXPECT_EQ(changed_line_count(" 3 files changed, 10 insertions(+), 2 deletions(-)\n"), 12u);
  EXPECT_EQ(changed_line_count(" 1 file changed, 5 insertions(+)\n"), 5u);
  EXPECT_EQ(changed_line_count(" 1 file changed, 4 deletions(-)\n"), 4u);
  EXPECT_EQ(changed_line_count("2 +3 x7 -1 4"), 7u);
  // Empty text has no numbers and gives 0.
  EXPECT_EQ(changed_line_count(""), 0u);
}

}  // namespace
}  // namespace vantorel::engine
