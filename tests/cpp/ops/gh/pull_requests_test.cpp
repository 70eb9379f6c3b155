#include "ops/gh/pull_requests.h"

#include <functional>

#include <gtest/gtest.h>

#include "support/git_sandbox.h"

namespace vantorel::ops {
namespace {

using std::nullopt;
using testing::FakeGh;
using testing::GitSandbox;
using testing::ok;
using Calls = std::vector<std::vector<std::string>>;

// "#number state url[ draft]" per pull request, or "error: {message}".
std::string describe(const std::expected<std::vector<GhPr>, std::string>& parsed) {
  if (!parsed) return "error: " + parsed.error();
  std::string text;
  for (const GhPr& pr : *parsed)
    text += "#" + std::to_string(pr.number) + " " + pr.state + " " + pr.url + (pr.is_draft ? " draft" : "") + ";";
  return text;
}

TEST(ParsePrList, ReadsRequiredAndOptionalFields) {
  const struct {
    std::string json, expected;
  } cases[] = {
      {R"([])", ""},
      {R"([{"url":"u","state":"OPEN","number":1}])", "#1 OPEN u;"},
      {R"([{"url":"u","state":"OPEN","isDraft":true,"number":2}])", "#2 OPEN u draft;"},
      {R"([{"number":3,"title":"x","labels":[{"name":"y"}],"state":"MERGED","url":"u","isDraft":false}])",
       "#3 MERGED u;"},
      {R"([{"url":"a","state":"OPEN","number":1},{"url":"b","state":"CLOSED","number":2}])", "#1 OPEN a;#2 CLOSED b;"},
      {R"([{"url":"u","state":"OPEN"}])", "error: missing field `number`"},
      {R"([{"state":"OPEN","number":1}])", "error: missing field `url`"},
      {R"([{"url":"a","url":"b","state":"OPEN","number":1}])", "error: duplicate field `url`"},
      {R"({"url":"u","state":"OPEN","number":1})", "error: invalid type: expected an array of pull requests"},
      {R"([{"url":"u","state":"OPEN","number":-1}])", "error: invalid type for `number`: expected an unsigned integer"},
      {R"([{"url":"u","state":"OPEN","isDraft":"yes","number":1}])",
       "error: invalid type for `isDraft`: expected a boolean"},
  };
  for (const auto& [json, expected] : cases) EXPECT_EQ(describe(parse_pr_list(json)), expected) << json;
  for (const char* broken : {"", "[", "[1] 2", "not json"}) EXPECT_FALSE(parse_pr_list(broken)) << broken;
}

// A repository on main with the fake gh on the search path.
struct GhRepo {
  GitSandbox sandbox;
  FakeGh gh{sandbox.base()};
  std::string repo = sandbox.repo();
};

// The search path holds no gh (nor anything else) for the scope's lifetime.
struct NoGh {
  testing::TempDir empty;
  testing::ScopedEnv path{"PATH", empty.path().c_str()};
};

// The number of the pull request found, absent when none was; an error fails the test.
std::optional<std::uint64_t> number_of(const std::expected<std::optional<GhPr>, OpsError>& found) {
  EXPECT_TRUE(found) << found.error().display();
  if (!found || !*found) return nullopt;
  return (*found)->number;
}

TEST(OpenPrForCurrentBranch, TakesTheFirstOpenPullRequestOfGhsOutput) {
  const struct {
    std::string list_output;
    std::optional<std::uint64_t> number;
  } cases[] = {
      {R"([{"url":"a","state":"MERGED","number":1},{"url":"b","state":"open","number":2},)"
       R"({"url":"c","state":"OPEN","number":3}])",
       2},
      {R"([{"url":"a","state":"MERGED","number":1}])", nullopt},
      {R"([{"url":"a","state":"OPEN"}])", nullopt},  // unreadable output counts as no pull request
      {"not json", nullopt},
  };
  for (const auto& [list_output, number] : cases) {
    GhRepo fixture;
    fixture.gh.set("list_output", list_output);
    EXPECT_EQ(number_of(open_pr_for_current_branch(fixture.repo)), number) << list_output;
    EXPECT_EQ(has_open_pr(fixture.repo), number.has_value()) << list_output;
    EXPECT_EQ(fixture.gh.calls().front(),
              (std::vector<std::string>{"pr", "list", "--head", "main", "--json", "url,state,isDraft,number"}));
  }
}

TEST(OpenPrForCurrentBranch, IsAbsentWhenGhFails) {
  GhRepo fixture;
  fixture.gh.add_pr("main");
  fixture.gh.fail("pr list", "boom");
  EXPECT_EQ(number_of(open_pr_for_current_branch(fixture.repo)), nullopt);
}

TEST(OpenPrForCurrentBranch, RefusesADetachedHead) {
  GhRepo fixture;
  fixture.sandbox.git(fixture.repo, {"checkout", "-q", "--detach"});
  auto found = open_pr_for_current_branch(fixture.repo);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().display(), "not on a branch");
  EXPECT_EQ(fixture.gh.calls(), Calls{});
}

TEST(PrNumber, ReadsGhsTrimmedOutputAsANumber) {
  GhRepo fixture;
  EXPECT_EQ(ok(pr_number(fixture.repo)), nullopt);  // gh fails: no pull request
  const struct {
    nlohmann::json printed;  // the fake prints the number field and a newline
    std::optional<std::uint64_t> number;
  } cases[] = {
      {42, 42}, {" +7 ", 7}, {"forty-two", nullopt}, {"", nullopt}, {"-1", nullopt}, {"18446744073709551616", nullopt},
  };
  for (const auto& [printed, number] : cases) {
    fixture.gh.set("prs", nlohmann::json::array({{{"number", printed}, {"head", "main"}}}));
    EXPECT_EQ(ok(pr_number(fixture.repo)), number) << printed;
  }
}

TEST(PrState, IsGhsTrimmedOutputOrAbsent) {
  GhRepo fixture;
  const int number = fixture.gh.add_pr("main", "MERGED");
  EXPECT_EQ(ok(pr_state(fixture.repo, number)), std::optional<std::string>("MERGED"));
  EXPECT_EQ(ok(pr_state(fixture.repo, number + 1)), std::optional<std::string>());
  EXPECT_EQ(fixture.gh.calls().front(),
            (std::vector<std::string>{"pr", "view", std::to_string(number), "--json", "state", "-q", ".state"}));
}

TEST(PrUrl, IsAbsentOnAnyFailure) {
  GhRepo fixture;
  EXPECT_EQ(pr_url(fixture.repo), nullopt);
  fixture.gh.add_pr("main");
  EXPECT_EQ(pr_url(fixture.repo), std::optional<std::string>("https://github.test/owner/repo/pull/1"));
  NoGh no_gh;
  EXPECT_EQ(pr_url(fixture.repo), nullopt);
}

TEST(PrDiff, IsTheUntrimmedDiffUnlessBlank) {
  GhRepo fixture;
  EXPECT_EQ(ok(pr_diff(fixture.repo)), std::optional<std::string>());  // gh fails
  fixture.gh.set("diff", " \n\t\n");
  EXPECT_EQ(ok(pr_diff(fixture.repo)), std::optional<std::string>());
  fixture.gh.set("diff", "diff --git a/x b/x\n+x\n");
  EXPECT_EQ(ok(pr_diff(fixture.repo)), std::optional<std::string>("diff --git a/x b/x\n+x\n"));
}

TEST(PrCreate, ReturnsTheAddressAndPassesEveryValueAsItsOwnArgument) {
  GhRepo fixture;
  auto url = pr_create(fixture.repo, "a title", "line one\nline two", "develop");
  ASSERT_TRUE(url) << url.error().display();
  EXPECT_EQ(*url, "https://github.test/owner/repo/pull/1");
  const nlohmann::json pr = fixture.gh.state()["prs"][0];
  EXPECT_EQ(pr["title"], "a title");
  EXPECT_EQ(pr["body"], "line one\nline two");
  EXPECT_EQ(pr["base"], "develop");
  EXPECT_EQ(pr["isDraft"], false);
}

TEST(PrCreate, RefusesABaseThatGhWouldReadAsAnOption) {
  GhRepo fixture;
  auto url = pr_create(fixture.repo, "T", "B", "--repo=elsewhere/repo");
  ASSERT_FALSE(url);
  EXPECT_TRUE(url.error().display().starts_with("command failed: gh pr create\n")) << url.error().display();
  EXPECT_EQ(fixture.gh.calls(), Calls{});
}

TEST(PrCommandsWithNumbers, AFailureShowsTheCommandAndTrimmedStderr) {
  const struct {
    std::string fake_command;
    std::function<std::expected<void, OpsError>(const std::string&)> call;
    std::string display;
  } cases[] = {
      {"pr create",
       [](const std::string& repo) -> std::expected<void, OpsError> {
         VR_TRY(pr_create(repo, "T", "B", "main"));
         return {};
       },
       "command failed: gh pr create\nboom"},
      {"pr edit", [](const std::string& repo) { return pr_edit(repo, 1, "T", "B"); },
       "command failed: gh pr edit\nboom"},
      {"pr ready", [](const std::string& repo) { return pr_ready(repo, 1); }, "command failed: gh pr ready\nboom"},
  };
  for (const auto& [fake_command, call, display] : cases) {
    GhRepo fixture;
    fixture.gh.add_pr("main", "OPEN", true);
    fixture.gh.fail(fake_command, " boom \n");
    auto result = call(fixture.repo);
    ASSERT_FALSE(result) << fake_command;
    EXPECT_EQ(result.error().display(), display);
  }
}

TEST(PrEditAndReady, ChangeThePullRequestNamedByNumber) {
  GhRepo fixture;
  fixture.gh.add_pr("other");
  const int number = fixture.gh.add_pr("main", "OPEN", true);
  ASSERT_TRUE(pr_edit(fixture.repo, number, "new title", "new body"));
  ASSERT_TRUE(pr_ready(fixture.repo, number));
  const nlohmann::json pr = fixture.gh.state()["prs"][1];
  EXPECT_EQ(pr["title"], "new title");
  EXPECT_EQ(pr["body"], "new body");
  EXPECT_EQ(pr["isDraft"], false);
  EXPECT_EQ(fixture.gh.state()["prs"][0]["title"], "t");
}

TEST(PrCommandsOfTheCurrentBranch, AFailureShowsTheWholeCommandLine) {
  const struct {
    std::string fake_command;
    std::function<std::expected<void, OpsError>(const std::string&)> call;
    std::string command_line;
  } cases[] = {
      {"pr edit", [](const std::string& repo) { return pr_edit_current(repo, "T", "B"); },
       "gh pr edit --title T --body B"},
      {"pr merge", [](const std::string& repo) { return pr_merge_auto(repo, "S", "B"); },
       "gh pr merge --squash --auto --subject S --body B"},
  };
  for (const auto& [fake_command, call, command_line] : cases) {
    GhRepo fixture;
    fixture.gh.add_pr("main");
    fixture.gh.fail(fake_command, " boom \n");
    auto failed = call(fixture.repo);
    ASSERT_FALSE(failed) << fake_command;
    EXPECT_EQ(failed.error().display(), "command failed: " + command_line + "\nboom");

    NoGh no_gh;  // a program that cannot start leaves stderr empty
    auto missing = call(fixture.repo);
    ASSERT_FALSE(missing) << fake_command;
    EXPECT_EQ(missing.error().display(), "command failed: " + command_line + "\n");
  }
}

TEST(PrMergeAuto, PassesTheBodyOnlyWhenItIsNotBlank) {
  GhRepo fixture;
  fixture.gh.add_pr("main");
  ASSERT_TRUE(pr_merge_auto(fixture.repo, "subject", "   "));
  ASSERT_TRUE(pr_merge_auto(fixture.repo, "subject", "body"));
  const std::vector<std::string> merge = {"pr", "merge", "--squash", "--auto", "--subject", "subject"};
  std::vector<std::string> merge_with_body = merge;
  merge_with_body.insert(merge_with_body.end(), {"--body", "body"});
  EXPECT_EQ(fixture.gh.calls(), (Calls{merge, merge_with_body}));
}

TEST(PrReadyCurrent, MarksThePullRequestReadyAndIgnoresFailures) {
  GhRepo fixture;
  pr_ready_current(fixture.repo);  // no pull request: gh fails
  fixture.gh.add_pr("main", "OPEN", true);
  pr_ready_current(fixture.repo);
  EXPECT_EQ(fixture.gh.state()["prs"][0]["isDraft"], false);
  EXPECT_EQ(fixture.gh.calls(), (Calls{{"pr", "ready"}, {"pr", "ready"}}));
  NoGh no_gh;
  pr_ready_current(fixture.repo);
}

TEST(EnsureDraftPr, CreatesADraftOnlyWhenTheBranchHasNoOpenPullRequest) {
  GhRepo fixture;
  fixture.gh.add_pr("main", "MERGED");
  ASSERT_TRUE(ensure_draft_pr(fixture.repo));
  const nlohmann::json prs = fixture.gh.state()["prs"];
  ASSERT_EQ(prs.size(), 2u);
  EXPECT_EQ(prs[1]["state"], "OPEN");
  EXPECT_EQ(prs[1]["isDraft"], true);
  EXPECT_EQ(fixture.gh.calls().back(), (std::vector<std::string>{"pr", "create", "--draft", "--fill"}));

  ASSERT_TRUE(ensure_draft_pr(fixture.repo));  // now an open one exists
  EXPECT_EQ(fixture.gh.state()["prs"].size(), 2u);
}

TEST(EnsureDraftPr, SucceedsWhenGhRefusesOrIsMissing) {
  GhRepo fixture;
  fixture.gh.fail("pr create", "no commits between main and main");
  EXPECT_TRUE(ensure_draft_pr(fixture.repo));
  EXPECT_EQ(fixture.gh.calls().back(), (std::vector<std::string>{"pr", "create", "--draft", "--fill"}));
  NoGh no_gh;
  EXPECT_TRUE(ensure_draft_pr(fixture.repo));
}

TEST(WaitForMerge, EndsOnTheFirstMergedOrClosedAnswer) {
  const struct {
    std::string state, display;
  } cases[] = {{"MERGED", ""}, {"merged", ""}, {"CLOSED", "PR closed without merge"}};
  for (const auto& [state, display] : cases) {
    GhRepo fixture;
    const int number = fixture.gh.add_pr("main", state);
    auto waited = wait_for_merge(fixture.repo, number);
    EXPECT_EQ(waited ? "" : waited.error().display(), display) << state;
    EXPECT_EQ(fixture.gh.calls().size(), 1u) << state;
  }
}

// origin's default branch is develop; the worktree app.feat-x has branch feat/x tracking
// origin/feature/parent-x, and app.from-main has from-main tracking origin/main.
struct Stack : GhRepo {
  std::string feature = (sandbox.base() / "app.feat-x").string();
  std::string from_main = (sandbox.base() / "app.from-main").string();

  Stack() {
    sandbox.git(repo, {"push", "-q", "origin", "main:develop", "main:feature/parent-x"});
    sandbox.git(repo, {"remote", "set-head", "origin", "develop"});
    sandbox.git(repo, {"worktree", "add", "-q", "--track", "-b", "feat/x", feature, "origin/feature/parent-x"});
    sandbox.git(repo, {"worktree", "add", "-q", "--track", "-b", "from-main", from_main, "origin/main"});
  }
};

TEST(PrBaseBranch, IsTheDefaultBranchForABranchWithoutUpstream) {
  Stack stack;
  stack.sandbox.git(stack.repo, {"checkout", "-q", "-b", "topic"});
  EXPECT_EQ(pr_base_branch(stack.repo), std::string("develop"));
}

TEST(PrBaseBranch, IsTheTrackedParentUnlessItsPullRequestIsMerged) {
  const struct {
    std::optional<std::string> parent_pr_state;
    std::string base;
  } cases[] = {{nullopt, "parent-x"}, {"OPEN", "parent-x"}, {"merged", "main"}};
  for (const auto& [parent_pr_state, base] : cases) {
    Stack stack;
    if (parent_pr_state) stack.gh.add_pr("parent-x", *parent_pr_state);
    EXPECT_EQ(pr_base_branch(stack.feature), base) << parent_pr_state.value_or("no pull request");
    EXPECT_EQ(stack.gh.calls(), (Calls{{"pr", "view", "parent-x", "--json", "state", "-q", ".state"}}));
  }
}

TEST(PrBaseBranch, IsMainWithoutAskingGhWhenTheParentIsMain) {
  Stack stack;
  EXPECT_EQ(pr_base_branch(stack.from_main), std::string("main"));
  EXPECT_EQ(stack.gh.calls(), Calls{});
}

TEST(PrBaseBranch, RefusesADetachedHead) {
  Stack stack;
  stack.sandbox.git(stack.feature, {"checkout", "-q", "--detach"});
  auto base = pr_base_branch(stack.feature);
  ASSERT_FALSE(base);
  EXPECT_EQ(base.error().display(), "not on a branch");
}

}  // namespace
}  // namespace vantorel::ops
