/*
 * Tests the gh pull request helpers. parse_pr_list reads gh's JSON, and the workflows that list,
 * find, open, edit, merge, retarget and wait on pull requests run the gh found on PATH, which here
 * is FakeGh inside a GitSandbox. Each test checks the returned value or error display, the
 * argument lists recorded in calls(), and the pull requests held in state()["prs"]. GhRepo, Stack
 * and NoGh set up the repository, tracked branches or an empty PATH. FakeGh numbers pull requests
 * from 1 in the order add_pr is called.
 */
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
using Call = std::vector<std::string>;
using Calls = std::vector<Call>;

// "#number state url[ draft][ @owner][ ->base]" per pull request, or the error's display.
std::string describe(const std::expected<std::vector<GhPr>, OpsError>& parsed) {
  if (!parsed) return parsed.error().display();
  std::string text;
  // Each pull request ends with ";", so an empty list reads "" and two simply follow each other.
  for (const GhPr& pr : *parsed)
    text += "#" + std::to_string(pr.number) + " " + pr.state + " " + pr.url + (pr.is_draft ? " draft" : "") +
            (pr.head_owner ? " @" + *pr.head_owner : "") + (pr.base.empty() ? "" : " ->" + pr.base) + ";";
  return text;
}

TEST(ParsePrList, ReadsRequiredAndOptionalFields) {
  // Extra fields such as title and labels are ignored, and field order does not matter. A missing
  // number or url, a repeated key, a top level that is not an array, a negative number or a
  // non-boolean isDraft is refused with gh pr list named. headRepositoryOwner may be null, meaning
  // no owner, but otherwise must be an object holding a login.
  const struct {
    std::string json, expected;
  } cases[] = {
      {R"([])", ""},
      {R"([{"url":"u","state":"OPEN","number":1}])", "#1 OPEN u;"},
      {R"([{"url":"u","state":"OPEN","isDraft":true,"number":2}])", "#2 OPEN u draft;"},
      {R"([{"number":3,"title":"x","labels":[{"name":"y"}],"state":"MERGED","url":"u","isDraft":false}])",
       "#3 MERGED u;"},
      {R"([{"url":"a","state":"OPEN","number":1},{"url":"b","state":"CLOSED","number":2}])", "#1 OPEN a;#2 CLOSED b;"},
      {R"([{"url":"u","state":"OPEN"}])", "parse error: gh pr list: missing field `number`"},
      {R"([{"state":"OPEN","number":1}])", "parse error: gh pr list: missing field `url`"},
      {R"([{"url":"a","url":"b","state":"OPEN","number":1}])", "parse error: gh pr list: duplicate field `url`"},
      {R"({"url":"u","state":"OPEN","number":1})",
       "parse error: gh pr list: invalid type: expected an array of pull requests"},
      {R"([{"url":"u","state":"OPEN","number":-1}])",
       "parse error: gh pr list: invalid type for `number`: expected an unsigned integer"},
      {R"([{"url":"u","state":"OPEN","isDraft":"yes","number":1}])",
       "parse error: gh pr list: invalid type for `isDraft`: expected a boolean"},
      {R"([{"url":"u","state":"OPEN","number":1,"headRepositoryOwner":{"id":"U_1","login":"me"}}])", "#1 OPEN u @me;"},
      {R"([{"url":"u","state":"OPEN","number":1,"headRepositoryOwner":null}])", "#1 OPEN u;"},
      {R"([{"url":"u","state":"OPEN","number":1,"baseRefName":"parent"}])", "#1 OPEN u ->parent;"},
      {R"([{"url":"u","state":"OPEN","number":1,"headRepositoryOwner":"me"}])",
       "parse error: gh pr list: invalid type for `headRepositoryOwner`: expected an object with a login"},
      {R"([{"url":"u","state":"OPEN","number":1,"headRepositoryOwner":{"id":"U_1"}}])",
       "parse error: gh pr list: invalid type for `headRepositoryOwner`: expected an object with a login"},
  };
  for (const auto& [json, expected] : cases) EXPECT_EQ(describe(parse_pr_list(json)), expected) << json;
  // Empty, cut-off, trailing-data and non-JSON output must all fail rather than yield a list.
  for (const char* broken : {"", "[", "[1] 2", "not json"}) EXPECT_FALSE(parse_pr_list(broken)) << broken;
}

TEST(GhPr, ComparesStatesWhateverTheirCase) {
  const GhPr pr{.state = "Merged"};
  // is() compares the whole state ignoring case, so MERGE does not match Merged.
  EXPECT_TRUE(pr.is("MERGED"));
  EXPECT_TRUE(pr.is("merged"));
  EXPECT_FALSE(pr.is("OPEN"));
  EXPECT_FALSE(pr.is("MERGE"));
}

// A repository on main with the fake gh on the search path.
struct GhRepo {
  // Declared first because gh and repo are initialised from it, in declaration order.
  GitSandbox sandbox;
  FakeGh gh{sandbox.base()};
  std::string repo = sandbox.repo();

  // Holds the last result of open(), so the returned reference stays valid until the next call.
  Repository opened;

  // The repository value as a workflow holds it (the gh side reads more into it).
  Repository& open() {
    // Reopened on every call, so tests call it after changing branches to see the new checkout.
    opened = ok(open_repository(repo));
    return opened;
  }
  // Checks out a new branch `name` (without upstream).
  void branch(const std::string& name) const { sandbox.git(repo, {"checkout", "-q", "-b", name}); }
};

// The search path holds no gh (nor anything else) for the scope's lifetime.
struct NoGh {
  testing::TempDir empty;
  // Built after empty and from its directory, so PATH names a folder with no programs in it.
  testing::ScopedEnv path{"PATH", empty.path().c_str()};
};

// The number of the pull request found, absent when none was; an error fails the test.
std::optional<std::uint64_t> number_of(const std::expected<std::optional<GhPr>, OpsError>& found) {
  // gtest evaluates the streamed message only when the expectation fails, so error() is read only
  // when there is an error.
  EXPECT_TRUE(found) << found.error().display();
  // Both an error and a found-nothing answer give nullopt; the expectation above tells them apart
  // in the output.
  if (!found || !*found) return nullopt;
  return (*found)->number;
}

// The exact --json field list the helpers pass to gh pr list; the recorded calls are compared
// against it.
const std::string pr_fields = "url,state,isDraft,number,headRepositoryOwner,baseRefName";

// A head whose owner is unknown: any pull request of the branch is its.
PullRequestHead head_of(const std::string& branch) { return PullRequestHead{.branch = branch}; }

TEST(RequireGh, WantsGhInstalledAndLoggedIn) {
  GhRepo fixture;
  ok(require_gh(fixture.repo));
  // require_gh checks login through gh auth status, which is the last call recorded.
  EXPECT_EQ(fixture.gh.calls().back(), (Call{"auth", "status"}));

  // When logged out, the display becomes a hint and the reason is gh's own message.
  fixture.gh.set("logged_out", true);
  auto logged_out = require_gh(fixture.repo);
  ASSERT_FALSE(logged_out);
  EXPECT_EQ(logged_out.error().display(), "gh is not logged in to GitHub; run `gh auth login`");
  EXPECT_EQ(logged_out.error().reason(), "You are not logged into any GitHub hosts. To log in, run: gh auth login");

  // With an empty PATH, gh cannot start at all, which reads as not found rather than as not logged
  // in.
  NoGh no_gh;
  auto missing = require_gh(fixture.repo);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "gh CLI not found");
}

TEST(PullRequestsOf, ListsTheBranchsPullRequestsNewestFirst) {
  GhRepo fixture;
  // Numbers follow add_pr order: feature/x gets #1 merged, #3 closed and #4 open, and other gets
  // #2.
  fixture.gh.add_pr("feature/x", "MERGED");
  fixture.gh.add_pr("other");
  fixture.gh.add_pr("feature/x", "CLOSED");
  fixture.gh.add_pr("feature/x");
  const auto numbers = [&](bool open_only) {
    std::vector<std::uint64_t> found;
    for (const GhPr& pr : ok(pull_requests_of(fixture.repo, head_of("feature/x"), open_only)))
      found.push_back(pr.number);
    return found;
  };
  // Newest first means descending numbers. open_only asks gh for --state open instead of all,
  // leaving only #4.
  EXPECT_EQ(numbers(false), (std::vector<std::uint64_t>{4, 3, 1}));
  EXPECT_EQ(numbers(true), (std::vector<std::uint64_t>{4}));
  EXPECT_EQ(fixture.gh.calls(), (Calls{{"pr", "list", "--head", "feature/x", "--state", "all", "--json", pr_fields},
                                       {"pr", "list", "--head", "feature/x", "--state", "open", "--json", pr_fields}}));
}

TEST(PullRequestsOf, KeepsOnlyThoseFromTheHeadsOwnerWhenItIsKnown) {
  GhRepo fixture;
  // #1 and #3 come from outsider, and #2 comes from Me.
  fixture.gh.add_pr("feat", "OPEN", false, "outsider");
  fixture.gh.add_pr("feat", "OPEN", false, "Me");
  fixture.gh.add_pr("feat", "MERGED", false, "outsider");
  const auto numbers = [&](const PullRequestHead& head) {
    std::vector<std::uint64_t> found;
    for (const GhPr& pr : ok(pull_requests_of(fixture.repo, head, false))) found.push_back(pr.number);
    return found;
  };
  EXPECT_EQ(numbers({.branch = "feat", .owner = "me"}), (std::vector<std::uint64_t>{2}));  // logins ignore case
  // An owner with no pull request gives an empty list, while an unknown owner keeps all three,
  // newest first.
  EXPECT_EQ(numbers({.branch = "feat", .owner = "someone"}), (std::vector<std::uint64_t>{}));
  EXPECT_EQ(numbers(head_of("feat")), (std::vector<std::uint64_t>{3, 2, 1}));
}

// The sandbox's repository as a fork set-up: origin (where branches are pushed) is me/app,
// upstream (the base) team/app; the URLs are never used to fetch or push here.
void as_a_fork(GhRepo& fixture) {
  // upstream makes team the base owner, and origin's push URL makes me the owner of the branches
  // pushed there.
  fixture.sandbox.git(fixture.repo, {"remote", "add", "upstream", "https://github.test/team/app.git"});
  fixture.sandbox.git(fixture.repo, {"config", "remote.origin.pushurl", "git@github.test:me/app.git"});
}

TEST(PullRequestsFromAFork, AreFoundByTheirOwnerAndOpenedWithTheOwnerNamed) {
  GhRepo fixture;
  as_a_fork(fixture);
  fixture.branch("topic");
  fixture.gh.add_pr("topic", "OPEN", false, "outsider");
  // outsider's open pull request on topic belongs to another fork, so the branch has no open pull
  // request of its own.
  EXPECT_EQ(number_of(open_pr(fixture.open())), nullopt);
  ok(ensure_draft_pr(fixture.open()));
  // From a fork, the head is given as owner:branch.
  EXPECT_EQ(fixture.gh.calls().back(), (Call{"pr", "create", "--draft", "--fill", "--head", "me:topic"}));
  const nlohmann::json prs = fixture.gh.state()["prs"];
  ASSERT_EQ(prs.size(), 2u);
  // The new #2 is recorded with owner me and is then found as the branch's open pull request.
  EXPECT_EQ(prs[1]["headRepositoryOwner"]["login"], "me");
  EXPECT_EQ(number_of(open_pr(fixture.open())), std::optional<std::uint64_t>(2));

  // pr_create names the head in the same owner:branch form.
  ok(pr_create(fixture.open(), "T", "B", "main"));
  EXPECT_EQ(fixture.gh.calls().back(),
            (Call{"pr", "create", "--head", "me:topic", "--base", "main", "--title", "T", "--body-file", "-"}));
}

TEST(PullRequestHead, IsFromAForkUnlessItsOwnerIsKnownToOwnTheBase) {
  const auto settings = [](std::vector<RemoteEntry> remotes) { return RemoteSettings{.remotes = std::move(remotes)}; };
  const RemoteEntry team_origin{.name = "origin", .url = "https://github.test/team/app.git"};
  const RemoteEntry me_origin{.name = "origin", .url = "git@github.test:me/app.git"};
  const RemoteEntry team_upstream{.name = "upstream", .url = "https://github.test/team/app"};
  const RemoteEntry me_fork{.name = "fork", .url = "git@github.test:me/app.git"};
  const struct {
    std::string name;
    RemoteSettings settings;
    std::optional<std::string> base;
  } cases[] = {
      {"one remote", settings({team_origin}), "team"},
      {"upstream before origin", settings({me_origin, team_upstream}), "team"},
      {"origin before the others", settings({me_fork, team_origin}), "team"},
      {"the others as listed", settings({me_fork, {.name = "zz", .url = "https://github.test/zz/app"}}), "me"},
      {"gh repo set-default: base",
       settings({me_origin, {.name = "upstream", .url = "https://github.test/team/app", .gh_resolved = "base"}}),
       "team"},
      {"gh repo set-default: owner/repo", settings({{.name = "origin", .url = "x", .gh_resolved = "Other/app"}}),
       "Other"},
      {"no URL names an owner", settings({{.name = "origin", .url = "/srv/git/app.git"}}), nullopt},
  };
  // upstream wins over origin, and origin wins over other remotes, whatever their order; otherwise
  // the first remote listed counts. A gh_resolved owner/repo gives its owner even when the URL, x,
  // names none. A local path gives no owner.
  for (const auto& [name, remote_settings, base] : cases) EXPECT_EQ(base_owner(remote_settings), base) << name;

  // Only a head from a fork is labelled owner:branch; a known owner alone leaves the bare branch.
  EXPECT_EQ((PullRequestHead{.branch = "b", .owner = "me", .from_fork = true}).label(), "me:b");
  EXPECT_EQ((PullRequestHead{.branch = "b", .owner = "me"}).label(), "b");
  EXPECT_EQ((PullRequestHead{.branch = "b"}).label(), "b");
}

TEST(PullRequestsOf, FailsWhenGhFailsOrPrintsWhatCannotBeRead) {
  GhRepo fixture;
  // A failing list reads in gh's words with the full command, and the trimmed stderr becomes the
  // reason.
  fixture.gh.fail("pr list", " boom \n");
  auto failed = pull_requests_of(fixture.repo, head_of("main"), true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "gh command failed: gh pr list --head main --state open --json " + pr_fields);
  EXPECT_EQ(failed.error().reason(), "boom");

  GhRepo unreadable;
  // Output without number fails to parse instead of reading as an empty list.
  unreadable.gh.set("list_output", R"([{"url":"a","state":"OPEN"}])");
  auto parsed = pull_requests_of(unreadable.repo, head_of("main"), true);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().display(), "parse error: gh pr list: missing field `number`");

  // A head starting with -- would be taken by gh as an option, so it is refused. The one call
  // recorded is the earlier list.
  auto refused = pull_requests_of(unreadable.repo, head_of("--repo=elsewhere/repo"), true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(unreadable.gh.calls().size(), 1u);  // gh never ran for it
}

TEST(OpenPr, TakesTheFirstOpenPullRequestOfGhsOutput) {
  // The first entry whose state is open, in any case, wins in gh's order. Lowercase open makes #2
  // the answer even though #3 is also open, and no open entry gives nullopt.
  const struct {
    std::string list_output;
    std::optional<std::uint64_t> number;
  } cases[] = {
      {R"([{"url":"a","state":"MERGED","number":1},{"url":"b","state":"open","number":2},)"
       R"({"url":"c","state":"OPEN","number":3}])",
       2},
      {R"([{"url":"a","state":"MERGED","number":1}])", nullopt},
      {"[]", nullopt},
  };
  for (const auto& [list_output, number] : cases) {
    GhRepo fixture;
    fixture.gh.set("list_output", list_output);
    EXPECT_EQ(number_of(open_pr(fixture.open())), number) << list_output;
    // There is a single list call, for the checked-out main, asking only for open pull requests.
    EXPECT_EQ(fixture.gh.calls(), (Calls{{"pr", "list", "--head", "main", "--state", "open", "--json", pr_fields}}));
  }
}

TEST(OpenPr, FailsWhenGhDoesAndRefusesADetachedHead) {
  GhRepo fixture;
  fixture.gh.add_pr("main");
  fixture.gh.fail("pr list", "boom");
  EXPECT_FALSE(open_pr(fixture.open()));  // never read as "no pull request"

  fixture.sandbox.git(fixture.repo, {"checkout", "-q", "--detach"});
  // Counted before the detached call so the test can show that gh never ran.
  const std::size_t calls = fixture.gh.calls().size();
  auto found = open_pr(fixture.open());
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().display(), "not on a branch");
  EXPECT_EQ(fixture.gh.calls().size(), calls);
}

TEST(LatestPr, IsTheOpenPullRequestElseTheNewest) {
  const struct {
    std::vector<std::pair<std::string, std::string>> prs;  // head and state, oldest first
    std::optional<std::uint64_t> number;
  } cases[] = {
      {{}, nullopt},
      {{{"other", "OPEN"}}, nullopt},
      {{{"topic", "MERGED"}, {"topic", "CLOSED"}}, 2},
      {{{"topic", "OPEN"}, {"topic", "CLOSED"}}, 1},
      {{{"topic", "CLOSED"}, {"other", "OPEN"}}, 1},
  };
  // Each case checks out topic, so other's pull requests never count. Merged #1 and closed #2 give
  // the newest, #2. An open #1 beats a newer closed #2. A closed topic #1 wins over other's open
  // #2.
  for (const auto& [prs, number] : cases) {
    GhRepo fixture;
    fixture.branch("topic");
    for (const auto& [head, state] : prs) fixture.gh.add_pr(head, state);
    EXPECT_EQ(number_of(latest_pr(fixture.open())), number) << prs.size();
  }
}

TEST(PrState, IsGhsTrimmedOutputAndFailsWhenGhDoes) {
  GhRepo fixture;
  // add_pr returns the new number, here 1, so number + 1 names a pull request that does not exist.
  const int number = fixture.gh.add_pr("main", "MERGED");
  EXPECT_EQ(ok(pr_state(fixture.repo, number)), "MERGED");
  EXPECT_EQ(fixture.gh.calls().front(),
            (Call{"pr", "view", std::to_string(number), "--json", "state", "-q", ".state"}));
  auto unknown = pr_state(fixture.repo, number + 1);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "gh command failed: gh pr view 2 --json state -q .state");
}

TEST(PrDiff, IsTheUntrimmedDiffOfTheNumberedPullRequestUnlessBlank) {
  GhRepo fixture;
  EXPECT_EQ(ok(pr_diff(fixture.repo, 7)), nullopt);  // gh printed nothing
  fixture.gh.set("diff", " \n\t\n");
  // Output of only whitespace also counts as no diff.
  EXPECT_EQ(ok(pr_diff(fixture.repo, 7)), nullopt);
  fixture.gh.set("diff", "diff --git a/x b/x\n+x\n");
  // A real diff comes back untouched, trailing newline included.
  EXPECT_EQ(ok(pr_diff(fixture.repo, 7)), std::optional<std::string>("diff --git a/x b/x\n+x\n"));
  EXPECT_EQ(fixture.gh.calls().back(), (Call{"pr", "diff", "7"}));
  fixture.gh.fail("pr diff", "boom");
  EXPECT_FALSE(pr_diff(fixture.repo, 7));
}

TEST(PrCreate, NamesTheBranchAndTakesTheBodyOnStdin) {
  GhRepo fixture;
  fixture.branch("topic");
  // The body starts like a gh option and is 200000 bytes long. It goes on stdin through
  // --body-file -, so it is neither parsed as a flag nor placed on the command line.
  const std::string body = "--body reads like an option\n" + std::string(200000, 'b');
  EXPECT_EQ(ok(pr_create(fixture.open(), "a title", body, "develop")), "https://github.test/owner/repo/pull/1");
  EXPECT_EQ(
      fixture.gh.calls(),
      (Calls{{"pr", "create", "--head", "topic", "--base", "develop", "--title", "a title", "--body-file", "-"}}));
  const nlohmann::json pr = fixture.gh.state()["prs"][0];
  // The body was stored byte for byte, and the pull request is ready rather than a draft.
  EXPECT_EQ(pr["head"], "topic");
  EXPECT_EQ(pr["base"], "develop");
  EXPECT_EQ(pr["title"], "a title");
  EXPECT_EQ(pr["body"], body);
  EXPECT_EQ(pr["isDraft"], false);
}

TEST(PrCreate, RefusesABaseThatGhWouldReadAsAnOptionAndADetachedHead) {
  GhRepo fixture;
  auto refused = pr_create(fixture.open(), "T", "B", "--repo=elsewhere/repo");
  ASSERT_FALSE(refused);
  // The refusal reads as a failed gh pr create that names the base, and gh does not run.
  EXPECT_TRUE(refused.error().display().starts_with("command failed: gh pr create\nrefused \"--repo=elsewhere/repo\""))
      << refused.error().display();

  fixture.sandbox.git(fixture.repo, {"checkout", "-q", "--detach"});
  auto detached = pr_create(fixture.open(), "T", "B", "main");
  ASSERT_FALSE(detached);
  EXPECT_EQ(detached.error().display(), "not on a branch");
  // Neither the refused base nor the detached head ran gh.
  EXPECT_EQ(fixture.gh.calls(), Calls{});
}

TEST(PrCommandsWithNumbers, AFailureShowsTheCommandAndTrimmedStderr) {
  const struct {
    std::string fake_command;
    std::function<std::expected<void, OpsError>(Repository&)> call;
  } cases[] = {
      {"pr create",
       [](Repository& repo) -> std::expected<void, OpsError> {
         // The URL is discarded so this case returns the same void result as the other two.
         VR_TRY(pr_create(repo, "T", "B", "main"));
         return {};
       }},
      {"pr edit", [](Repository& repo) { return pr_edit(repo.worktree, 1, "T", "B"); }},
      {"pr ready", [](Repository& repo) { return pr_ready(repo.worktree, 1); }},
  };
  for (const auto& [fake_command, call] : cases) {
    GhRepo fixture;
    // The third argument true adds the pull request as a draft, so ready has something to change.
    fixture.gh.add_pr("main", "OPEN", true);
    fixture.gh.fail(fake_command, " boom \n");
    Repository& repo = fixture.open();
    auto failed = call(repo);
    ASSERT_FALSE(failed) << fake_command;
    // The display shows gh and the failing subcommand, followed by the trimmed stderr.
    EXPECT_EQ(failed.error().display(), "command failed: gh " + fake_command + "\nboom");

    NoGh no_gh;  // a program that cannot start leaves stderr empty
    // repo was opened before PATH was emptied, so only the gh call itself cannot start.
    auto missing = call(repo);
    ASSERT_FALSE(missing) << fake_command;
    EXPECT_EQ(missing.error().display(), "command failed: gh " + fake_command + "\n");
  }
}

TEST(PrEditAndReady, ChangeThePullRequestNamedByNumber) {
  GhRepo fixture;
  fixture.gh.add_pr("other");
  // other is #1 and the draft on main is #2; only #2 should change.
  const int number = fixture.gh.add_pr("main", "OPEN", true);
  const std::string body = "-b reads like an option\n\nline 2";
  ok(pr_edit(fixture.repo, number, "new title", body));
  ok(pr_ready(fixture.repo, number));
  const nlohmann::json pr = fixture.gh.state()["prs"][1];
  EXPECT_EQ(pr["title"], "new title");
  EXPECT_EQ(pr["body"], body);
  EXPECT_EQ(pr["isDraft"], false);
  // #1 keeps its title t.
  EXPECT_EQ(fixture.gh.state()["prs"][0]["title"], "t");
  EXPECT_EQ(fixture.gh.calls(),
            (Calls{{"pr", "edit", "2", "--title", "new title", "--body-file", "-"}, {"pr", "ready", "2"}}));
}

TEST(MergeCommand, SquashesThePullRequestTakingANonBlankBodyOnStdin) {
  const struct {
    MergeWhen when;
    std::string body, shown;
  } cases[] = {
      {MergeWhen::automatically, "why", "gh pr merge 7 --squash --auto --subject add parser --body-file -"},
      {MergeWhen::automatically, " \n ", "gh pr merge 7 --squash --auto --subject add parser"},
      {MergeWhen::now, "why", "gh pr merge 7 --squash --subject add parser --body-file -"},
      {MergeWhen::now, "", "gh pr merge 7 --squash --subject add parser"},
  };
  for (const auto& [when, body, shown] : cases) {
    // merge_command only builds the command. --auto comes with MergeWhen::automatically, and
    // --body-file - is added only for a body that is not blank.
    const Command command = merge_command("/repo", 7, when, "add parser", body);
    EXPECT_EQ(command.shown(), shown);  // shown as it runs, the subject after --subject
    EXPECT_EQ(command.directory, std::filesystem::path("/repo"));
    EXPECT_FALSE(command.refused);
  }
}

TEST(MergePr, EnablesAutoMergeOrMergesAtOnceWhenGitHubSaysItCanBeMergedNow) {
  const struct {
    std::string name, body;
    bool mergeable_now;
    MergeResult result;
    std::string state;
    nlohmann::json merge;  // what the fake recorded: auto_merge, or merged when merged at once
  } cases[] = {
      {"auto", "why", false, MergeResult::auto_merge_enabled, "OPEN", {{"subject", "S"}, {"body", "why"}}},
      {"auto, no body", "  ", false, MergeResult::auto_merge_enabled, "OPEN", {{"subject", "S"}, {"body", nullptr}}},
      {"now", "why", true, MergeResult::merged, "MERGED", {{"subject", "S"}, {"body", "why"}}},
  };
  for (const auto& [name, body, mergeable_now, result, state, merge] : cases) {
    GhRepo fixture;
    const int number = fixture.gh.add_pr("main");
    fixture.gh.set("mergeable_now", mergeable_now);
    // Without mergeable_now, one gh call enables auto-merge and the pull request stays OPEN. With
    // it, a second call merges it at once. A blank body is stored as null.
    EXPECT_EQ(ok(merge_pr(fixture.repo, number, "S", body)), result) << name;
    const nlohmann::json pr = fixture.gh.state()["prs"][0];
    EXPECT_EQ(pr["state"], state) << name;
    EXPECT_EQ(pr[mergeable_now ? "merged" : "auto_merge"], merge) << name;
    EXPECT_EQ(fixture.gh.calls().size(), mergeable_now ? 2u : 1u) << name;
  }
}

TEST(MergePr, FailsWithGhsWordsOnAnyOtherRefusal) {
  GhRepo fixture;
  fixture.gh.add_pr("main");
  // Any other refusal is final: one call, and gh's words after the full command.
  fixture.gh.fail("pr merge", "GraphQL: Pull request is not mergeable\n");
  auto failed = merge_pr(fixture.repo, 1, "S", "B");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(),
            "command failed: gh pr merge 1 --squash --auto --subject S --body-file -\nGraphQL: Pull request is not "
            "mergeable");
  EXPECT_EQ(fixture.gh.calls().size(), 1u);

  NoGh no_gh;
  // An empty body leaves out --body-file, and with no gh nothing follows the line break.
  auto missing = merge_pr(fixture.repo, 1, "S", "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "command failed: gh pr merge 1 --squash --auto --subject S\n");
}

TEST(RefusedAsAlreadyMergeable, RecognisesGitHubsCleanStatusRefusal) {
  // Only the clean-status refusal of enablePullRequestAutoMerge counts; other GraphQL errors and
  // empty stderr do not.
  EXPECT_TRUE(refused_as_already_mergeable(
      "GraphQL: Pull request Pull request is in clean status (enablePullRequestAutoMerge)\n"));
  EXPECT_FALSE(refused_as_already_mergeable("GraphQL: Pull request is not mergeable\n"));
  EXPECT_FALSE(refused_as_already_mergeable(""));
}

// Pull requests #1..#4: #1, #2 (closed) and #4 based on feature, #3 on main.
void stack_on_feature(FakeGh& gh) {
  // Heads a to d become #1 to #4, with b closed; then every base is rewritten through the prs
  // state.
  for (const char* head : {"a", "b", "c", "d"}) gh.add_pr(head, std::string(head) == "b" ? "CLOSED" : "OPEN");
  nlohmann::json prs = gh.state()["prs"];
  for (nlohmann::json& pr : prs) pr["base"] = pr["number"] == 3 ? "main" : "feature";
  gh.set("prs", prs);
}

TEST(RetargetPullRequests, MovesTheOpenPullRequestsBasedOnABranch) {
  GhRepo fixture;
  stack_on_feature(fixture.gh);
  // The open pull requests based on feature are #4 and #1, newest first. Closed #2 stays on
  // feature, and #3 was already on main.
  EXPECT_EQ(ok(retarget_pull_requests(fixture.repo, "feature", "main")), (std::vector<std::uint64_t>{4, 1}));
  std::vector<std::string> bases;
  const nlohmann::json state = fixture.gh.state();
  for (const nlohmann::json& pr : state["prs"]) bases.push_back(pr["base"]);
  EXPECT_EQ(bases, (std::vector<std::string>{"main", "feature", "main", "main"}));
  EXPECT_EQ(fixture.gh.calls().front(),
            (Call{"pr", "list", "--base", "feature", "--state", "open", "--json", "number"}));
}

TEST(RetargetPullRequests, FailsWhenGhCannotListOrMoveThem) {
  const struct {
    std::string fake_command, display;
  } cases[] = {
      {"pr list", "gh command failed: gh pr list --base feature --state open --json number"},
      {"pr edit", "command failed: gh pr edit 4 --base main\nboom"},
  };
  for (const auto& [fake_command, display] : cases) {
    GhRepo fixture;
    stack_on_feature(fixture.gh);
    // A listing failure reads in gh's words. An edit failure stops at the first pull request
    // tried, #4, and reads in command_failed's words.
    fixture.gh.fail(fake_command, "boom");
    auto moved = retarget_pull_requests(fixture.repo, "feature", "main");
    ASSERT_FALSE(moved) << fake_command;
    EXPECT_EQ(moved.error().display(), display);
  }
}

TEST(EnsureDraftPr, OpensADraftForTheBranchOnlyWhenItHasNoOpenPullRequest) {
  GhRepo fixture;
  fixture.branch("topic");
  fixture.gh.add_pr("topic", "MERGED");
  // The merged pull request does not count as open, so a draft is created with --fill.
  ok(ensure_draft_pr(fixture.open()));
  const nlohmann::json prs = fixture.gh.state()["prs"];
  ASSERT_EQ(prs.size(), 2u);
  EXPECT_EQ(prs[1]["head"], "topic");
  EXPECT_EQ(prs[1]["state"], "OPEN");
  EXPECT_EQ(prs[1]["isDraft"], true);
  EXPECT_EQ(fixture.gh.calls().back(), (Call{"pr", "create", "--draft", "--fill", "--head", "topic"}));

  ok(ensure_draft_pr(fixture.open()));  // now an open one exists
  EXPECT_EQ(fixture.gh.state()["prs"].size(), 2u);
}

TEST(EnsureDraftPr, FailsSayingTheCommitsWerePushedWhenGhCannotOpenIt) {
  GhRepo fixture;
  fixture.gh.fail("pr create", "no commits between main and main\n");
  auto failed = ensure_draft_pr(fixture.open());
  ASSERT_FALSE(failed);
  // The failure says the push happened, with gh's trimmed stderr as the reason.
  EXPECT_EQ(failed.error().display(), "pushed, but no draft pull request was opened: gh pr create failed");
  EXPECT_EQ(failed.error().reason(), "no commits between main and main");

  GhRepo unlisted;
  unlisted.gh.fail("pr list", "boom");
  // A failed listing stops before gh pr create, so no pull request is made.
  EXPECT_FALSE(ensure_draft_pr(unlisted.open()));
  EXPECT_EQ(unlisted.gh.state()["prs"].size(), 0u);
}

TEST(EnsureDraftPr, FailsSayingTheCommitsWerePushedWithoutGh) {
  GhRepo fixture;
  // Opened while gh is still on PATH, so only the draft step meets the empty one.
  Repository& repo = fixture.open();
  NoGh no_gh;
  auto failed = ensure_draft_pr(repo);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "pushed, but no draft pull request was opened: gh is not installed");
}

TEST(WaitForMerge, EndsOnTheFirstMergedOrClosedAnswer) {
  const struct {
    std::string state, display;
  } cases[] = {{"MERGED", ""}, {"merged", ""}, {"CLOSED", "PR closed without merge"}};
  for (const auto& [state, display] : cases) {
    GhRepo fixture;
    const int number = fixture.gh.add_pr("main", state);
    // A single gh pr view decides: merged in any case ends the wait, and closed ends it with an
    // error.
    auto waited = wait_for_merge(fixture.repo, number);
    EXPECT_EQ(waited ? "" : waited.error().display(), display) << state;
    EXPECT_EQ(fixture.gh.calls().size(), 1u) << state;
  }
  GhRepo failing;
  failing.gh.add_pr("main");
  failing.gh.fail("pr view", "boom");
  // A failing view is reported in gh's words.
  auto waited = wait_for_merge(failing.repo, 1);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().display(), "gh command failed: gh pr view 1 --json state -q .state");
}

// Branches of the sandbox's repository: feat/x tracks origin/feature/parent-x, from-main
// tracks origin/main, published tracks origin/published, topic tracks nothing.
struct Stack : GhRepo {
  Stack() {
    // Creates feature/parent-x and published on origin from main. The fetch makes the
    // remote-tracking refs that --track needs.
    sandbox.git(repo, {"push", "-q", "origin", "main:feature/parent-x", "main:published"});
    sandbox.git(repo, {"fetch", "-q", "origin"});
    sandbox.git(repo, {"branch", "--track", "feat/x", "origin/feature/parent-x"});
    sandbox.git(repo, {"branch", "--track", "from-main", "origin/main"});
    sandbox.git(repo, {"branch", "--track", "published", "origin/published"});
    // topic is a plain branch with no upstream.
    sandbox.git(repo, {"branch", "topic"});
  }

  Repository& on(const std::string& branch) {
    sandbox.git(repo, {"checkout", "-q", branch});
    // Reopened after the checkout so the Repository sees the new branch.
    return open();
  }
};

TEST(PrBaseBranch, IsTheTrackedBranchByItsWholeNameUnlessItsPullRequestWasMerged) {
  const Call parent_listed = {"pr", "list", "--head", "feature/parent-x", "--state", "all", "--json", pr_fields};
  const struct {
    std::string branch;
    std::vector<std::string> parent_prs;  // states of feature/parent-x's pull requests, oldest first
    std::string base;
    Calls calls;
  } cases[] = {
      {"topic", {}, "main", {}},      // tracks nothing
      {"from-main", {}, "main", {}},  // tracks the default branch
      {"published", {}, "main", {}},  // tracks its own name on origin
      {"feat/x", {}, "feature/parent-x", {parent_listed}},
      {"feat/x", {"OPEN"}, "feature/parent-x", {parent_listed}},
      {"feat/x", {"CLOSED"}, "feature/parent-x", {parent_listed}},
      {"feat/x", {"MERGED"}, "main", {parent_listed}},
      {"feat/x", {"MERGED", "OPEN"}, "feature/parent-x", {parent_listed}},
  };
  // A branch with no upstream, one tracking main, or one tracking its own name is based on main
  // without asking gh. feat/x is based on feature/parent-x after one listing of that branch's pull
  // requests. It falls back to main when its only pull request was merged. A merged one followed
  // by an open one keeps feature/parent-x.
  for (const auto& [branch, parent_prs, base, calls] : cases) {
    Stack stack;
    for (const std::string& state : parent_prs) stack.gh.add_pr("feature/parent-x", state);
    EXPECT_EQ(ok(pr_base_branch(stack.on(branch), "main")), base) << branch << " " << parent_prs.size();
    EXPECT_EQ(stack.gh.calls(), calls) << branch;
  }
}

TEST(PrBaseBranch, FailsWhenGhFailsAndRefusesADetachedHead) {
  Stack stack;
  stack.gh.fail("pr list", "boom");
  // A gh failure while checking the parent is an error, not a fallback to main.
  EXPECT_FALSE(pr_base_branch(stack.on("feat/x"), "main"));

  stack.sandbox.git(stack.repo, {"checkout", "-q", "--detach"});
  auto base = pr_base_branch(stack.open(), "main");
  ASSERT_FALSE(base);
  EXPECT_EQ(base.error().display(), "not on a branch");
}

TEST(GhPrimitives, AskCreateAndMergeForTheCheckedOutBranch) {
  GhRepo fixture;
  // pr_exists asks about the checked-out main, and pr_create_draft returns the new pull request's
  // URL.
  EXPECT_EQ(ok(pr_exists(fixture.repo)), false);
  EXPECT_EQ(ok(pr_create_draft(fixture.repo)), "https://github.test/owner/repo/pull/1");
  EXPECT_EQ(ok(pr_exists(fixture.repo)), true);
  ok(pr_merge_squash_auto(fixture.repo));
  const nlohmann::json pr = fixture.gh.state()["prs"][0];
  EXPECT_EQ(pr["isDraft"], true);
  // The squash auto-merge passes no subject, so null is recorded, and the pull request stays a
  // draft.
  EXPECT_EQ(pr["auto_merge"]["subject"], nullptr);
}

}  // namespace
}  // namespace vantorel::ops
