/*
 * Runs the git operations of ops/git against real repositories built in a GitSandbox, with an
 * origin and, where needed, a second clone or a linked worktree. The fixtures Conflicting, Behind
 * and Landing, and the function topic_ahead_on_origin, each build a history first. A case's
 * `before` or `here` lambda then changes it, the operation under test runs, and the results are
 * read back with plain git commands: HEAD, the current branch, origin's refs and
 * operation_in_progress. Each table case builds a new fixture, so no state is shared between
 * cases.
 */
#include "ops/git/rebase.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "base/text.h"
#include "ops/git/queries.h"
#include "support/git_sandbox.h"

namespace vantorel::ops {
namespace {

using std::nullopt;
using testing::GitSandbox;
using testing::ok;

// The path as git reports it: absolute, with symbolic links resolved.
std::string real(const std::filesystem::path& path) { return std::filesystem::canonical(path).string(); }

// HEAD's commit id in `worktree`, compared as is with the ids sandbox.commit returns; the tests
// take it before and after an operation to tell whether the branch moved.
std::string head_of(const GitSandbox& sandbox, const std::string& worktree) {
  return sandbox.git(worktree, {"rev-parse", "HEAD"});
}

// Prints nothing on a detached HEAD, so that state compares as an empty name.
std::string branch_in(const GitSandbox& sandbox, const std::string& worktree) {
  return sandbox.git(worktree, {"branch", "--show-current"});
}

// Binary mode keeps the bytes exact; a file that cannot be opened reads as empty and then fails
// the comparison with "mine\n".
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// --- rebase ---

// The sandbox's repository on branch topic, whose commits change README.md ("# topic N")
// while main changed it to "# ours": every commit of topic conflicts with main.
struct Conflicting {
  // Declared before repo, so the sandbox exists when repo's initializer calls sandbox.repo().
  GitSandbox sandbox;
  std::string repo = sandbox.repo();
  std::string main_head, topic_head;

  // topic branches off main before "ours" is committed, so every topic commit rewrites README.md
  // against a main that also rewrote it; topic_head ends as the last topic commit, and the fixture
  // is left on topic.
  explicit Conflicting(int topic_commits = 1) {
    sandbox.git(repo, {"checkout", "-q", "-b", "topic"});
    for (int i = 1; i <= topic_commits; ++i)
      topic_head = sandbox.commit(repo, "topic " + std::to_string(i), {{"README.md", "# topic " + std::to_string(i)}});
    sandbox.git(repo, {"checkout", "-q", "main"});
    // Committed after topic branched: rebasing topic onto main replays each topic commit onto this
    // change.
    main_head = sandbox.commit(repo, "ours", {{"README.md", "# ours\n"}});
    sandbox.git(repo, {"checkout", "-q", "topic"});
  }

  // Branch other: main's parent plus a commit that touches nothing topic touches.
  void add_other() const {
    // main~1 is the commit before "ours", so other lacks the README change, and rebasing topic
    // onto other applies cleanly.
    sandbox.git(repo, {"checkout", "-q", "-b", "other", "main~1"});
    sandbox.commit(repo, "other", {{"o.txt", "o\n"}});
    sandbox.git(repo, {"checkout", "-q", "topic"});
  }

  // Writing the file and staging it is what lets continue_rebase get past a stop.
  void resolve(const std::string& content) const {
    testing::write_file(std::filesystem::path(repo) / "README.md", content);
    sandbox.git(repo, {"add", "README.md"});
  }
};

// The guard is scoped by the braces: the checks inside run while it lives, the checks after it run
// once it is gone without ended() having been called.
TEST(RunRebase, LeavesARebaseStoppedOnConflictsToTheCallerUntilItsGuardEnds) {
  Conflicting conflicting;
  {
    // The guard is made before run_rebase and handed to it, so the rebase it starts has an owner
    // from its first step.
    StartedRebase started(conflicting.repo);
    const RebaseRun run = ok(run_rebase(started, conflicting.repo, "main", nullopt));
    EXPECT_EQ(run.kind, RebaseRun::Kind::stopped);
    EXPECT_EQ(run.conflicts, std::vector<std::string>{"README.md"});
    // While the guard lives, the stopped rebase is still in progress for the caller to resolve.
    EXPECT_EQ(ok(operation_in_progress(conflicting.repo)), std::optional<std::string>("rebase"));
  }
  // Abandoned by an early return: aborted, the branch where it was.
  EXPECT_EQ(ok(operation_in_progress(conflicting.repo)), nullopt);
  // Ending the guard put topic back on its branch and its old commit, not on the half-rebased
  // history.
  EXPECT_EQ(branch_in(conflicting.sandbox, conflicting.repo), "topic");
  EXPECT_EQ(head_of(conflicting.sandbox, conflicting.repo), conflicting.topic_head);
}

// Two topic commits, so the rebase stops twice: once on main's "ours", then again on the first
// resolution.
TEST(ContinueRebase, GoesOnAfterEachResolvedStopUntilTheRebaseCompletes) {
  Conflicting conflicting(2);
  const GitSandbox& sandbox = conflicting.sandbox;
  StartedRebase started(conflicting.repo);
  // The same guard stays alive across both continue_rebase calls.
  EXPECT_EQ(ok(run_rebase(started, conflicting.repo, "main", nullopt)).kind, RebaseRun::Kind::stopped);
  conflicting.resolve("# resolved\n");
  const RebaseRun second = ok(continue_rebase(conflicting.repo));
  EXPECT_EQ(second.kind, RebaseRun::Kind::stopped);  // topic 2 conflicts with the resolution
  EXPECT_EQ(second.conflicts, std::vector<std::string>{"README.md"});
  conflicting.resolve("# resolved twice\n");
  EXPECT_EQ(ok(continue_rebase(conflicting.repo)).kind, RebaseRun::Kind::completed);
  // Called once the rebase reports completed; the checks below expect the rebased history to stay
  // when the guard ends.
  started.ended();

  EXPECT_EQ(ok(operation_in_progress(conflicting.repo)), nullopt);
  EXPECT_EQ(branch_in(sandbox, conflicting.repo), "topic");
  // HEAD~2 is main's head: both replayed commits now sit directly on "ours".
  EXPECT_EQ(sandbox.git(conflicting.repo, {"rev-parse", "HEAD~2"}), conflicting.main_head);
  EXPECT_EQ(sandbox.git(conflicting.repo, {"log", "-2", "--format=%s"}), "topic 2\ntopic 1");  // messages kept
}

// Three ways a started rebase can end: it completes, it fails as a RebaseRun, or it returns an
// error.
TEST(RunRebase, CompletesOrEndsWhatItStartedOtherwise) {
  const struct {
    std::string name, onto;
    std::string outcome;  // the kind, or the error's display
  } cases[] = {
      {"clean", "other", "completed"},
      {"unknown upstream", "nope", "failed"},
      {"option", "--exec=false", "git command failed: git rebase --exec=false"},
  };
  // Each case gets a fresh repository with other added, so "clean" rebases onto a branch that does
  // not conflict.
  for (const auto& [name, onto, outcome] : cases) {
    Conflicting conflicting;
    conflicting.add_other();
    StartedRebase started(conflicting.repo);
    auto run = run_rebase(started, conflicting.repo, onto, nullopt);
    // Every kind other than completed prints "failed", so the "nope" case only proves that the
    // result was not a completion.
    const auto kind_of = [](RebaseRun::Kind kind) {
      return kind == RebaseRun::Kind::completed ? "completed" : "failed";
    };
    // An error is compared by its display text, which names the git command that failed.
    EXPECT_EQ(run ? kind_of(run->kind) : run.error().display(), outcome) << name;
    started.ended();  // what had to be aborted was
    // No case may leave a rebase in progress once ended() has run, whichever way the run went.
    EXPECT_EQ(ok(operation_in_progress(conflicting.repo)), nullopt) << name;
    EXPECT_EQ(branch_in(conflicting.sandbox, conflicting.repo), "topic") << name;
  }
}

// topic's commit touches only t.txt, so the rebase itself succeeds; the conflict comes when the
// autostash puts back the uncommitted README.md on top of main's "# ours".
TEST(RunRebase, ReportsUncommittedChangesThatRebaseAutoStashCouldNotPutBack) {
  GitSandbox sandbox;
  const std::string repo = sandbox.repo();
  sandbox.git(repo, {"config", "rebase.autoStash", "true"});
  sandbox.git(repo, {"checkout", "-q", "-b", "topic"});
  sandbox.commit(repo, "topic", {{"t.txt", "t\n"}});
  sandbox.git(repo, {"checkout", "-q", "main"});
  const std::string main_head = sandbox.commit(repo, "ours", {{"README.md", "# ours\n"}});
  sandbox.git(repo, {"checkout", "-q", "topic"});
  testing::write_file(std::filesystem::path(repo) / "README.md", "# uncommitted\n");

  StartedRebase started(repo);
  const RebaseRun run = ok(run_rebase(started, repo, "main", nullopt));
  // The kind reports that the stash could not be reapplied, and conflicts names README.md even
  // though no operation is left in progress.
  EXPECT_EQ(run.kind, RebaseRun::Kind::autostash_conflict);
  EXPECT_EQ(run.conflicts, std::vector<std::string>{"README.md"});
  EXPECT_EQ(sandbox.git(repo, {"rev-parse", "HEAD~1"}), main_head);  // rebased
  EXPECT_EQ(ok(operation_in_progress(repo)), nullopt);
  // A non-empty stash list shows the uncommitted edit was kept rather than lost.
  EXPECT_NE(sandbox.git(repo, {"stash", "list"}), "");  // the changes are kept there
}

// rebase() as a whole: it starts, finishes or aborts on its own, and it must leave an operation it
// did not start, such as the user's merge, where it found it.
TEST(Rebase, AbortsAStoppedRebaseAndNeverTouchesAnotherOperation) {
  const struct {
    std::string name;
    std::function<void(const Conflicting&)> before;
    std::string onto;
    std::string outcome;  // "success", "conflicts: ...", "unsuccessful", or the error's display
    std::optional<std::string> operation_after;
    bool moved;  // the branch was rebased
  } cases[] = {
      {"clean", [](const Conflicting& c) { c.add_other(); }, "other", "success", nullopt, true},
      {"conflicts", [](const Conflicting&) {}, "main", "conflicts: README.md", nullopt, false},
      // Rebased, but the changes set aside could not be put back.
      {"autostash conflicts",
       [](const Conflicting& c) {
         // The autostash case rebuilds topic: reset to main~1 drops the conflicting commit, a
         // commit on t.txt replaces it, and an uncommitted README.md edit is added for the
         // autostash to trip over.
         c.sandbox.git(c.repo, {"config", "rebase.autoStash", "true"});
         c.sandbox.git(c.repo, {"reset", "-q", "--hard", "main~1"});
         c.sandbox.commit(c.repo, "topic", {{"t.txt", "t\n"}});
         testing::write_file(std::filesystem::path(c.repo) / "README.md", "# uncommitted\n");
       },
       "main", "conflicts: README.md", nullopt, true},
      {"the user's merge",
       [](const Conflicting& c) {
         // side is branched from main~1 and merged into topic without a commit, so a merge is
         // already in progress before rebase is called.
         c.sandbox.git(c.repo, {"branch", "side", "main~1"});
         c.sandbox.git(c.repo, {"checkout", "-q", "side"});
         c.sandbox.commit(c.repo, "side", {{"s.txt", "s\n"}});
         c.sandbox.git(c.repo, {"checkout", "-q", "topic"});
         c.sandbox.git(c.repo, {"merge", "-q", "--no-ff", "--no-commit", "side"});
       },
       "main", "unsuccessful", "merge", false},
      {"unknown upstream", [](const Conflicting&) {}, "nope", "unsuccessful", nullopt, false},
      {"option", [](const Conflicting&) {}, "--exec=false", "git command failed: git rebase --exec=false", nullopt,
       false},
  };
  for (const auto& [name, before, onto, outcome, operation_after, moved] : cases) {
    Conflicting conflicting;
    before(conflicting);
    // Taken after `before` runs, so a case's own commits do not count as a move.
    const std::string head_before = head_of(conflicting.sandbox, conflicting.repo);
    auto rebased = rebase(conflicting.repo, onto, nullopt);
    std::string described;
    // The checks run in order: error, then success, then conflicts (joined with ","), and anything
    // else prints "unsuccessful".
    if (!rebased)
      described = rebased.error().display();
    else if (rebased->success)
      described = "success";
    else if (rebased->conflicts)
      described = "conflicts: " + join(*rebased->conflicts, ",");
    else
      described = "unsuccessful";
    EXPECT_EQ(described, outcome) << name;
    EXPECT_EQ(ok(operation_in_progress(conflicting.repo)), operation_after) << name;
    const std::string head_after = head_of(conflicting.sandbox, conflicting.repo);
    // moved is true only where commits were replayed, which includes the autostash case even
    // though it reports conflicts.
    EXPECT_EQ(head_after != head_before, moved) << name;
    // new_head is checked only on success, and it must match the HEAD that git reports afterwards.
    if (rebased && rebased->success) {
      EXPECT_EQ(rebased->new_head, std::optional<std::string>(head_after)) << name;
    }
  }
}

// child is built on parent, which is built on main's first commit; main then moves on.
TEST(Rebase, OntoABaseMovesOnlyTheCommitsAfterIt) {
  GitSandbox sandbox;
  const std::string repo = sandbox.repo();
  sandbox.git(repo, {"checkout", "-q", "-b", "parent"});
  const std::string parent = sandbox.commit(repo, "parent", {{"p.txt", "p\n"}});
  sandbox.git(repo, {"checkout", "-q", "-b", "child"});
  sandbox.commit(repo, "child", {{"c.txt", "c\n"}});
  sandbox.git(repo, {"checkout", "-q", "main"});
  const std::string main_head = sandbox.commit(repo, "main moved", {{"m.txt", "m\n"}});
  sandbox.git(repo, {"checkout", "-q", "child"});

  // The third argument is the base: only commits after parent are replayed onto main.
  const RebaseOutcome outcome = ok(rebase(repo, "main", parent));
  ASSERT_TRUE(outcome.success);
  EXPECT_EQ(sandbox.git(repo, {"log", "--format=%s", "main.."}), "child");  // parent's commit left out
  // child's commit sits directly on main's new head, with parent's commit no longer between them.
  EXPECT_EQ(sandbox.git(repo, {"rev-parse", "HEAD~1"}), main_head);
}

// --- syncing the default branch ---

// The sandbox's main ignores *.log and /out and is pushed; `other` is a second clone,
// where commits are made "by someone else".
struct Behind {
  // Initializers run in declaration order: repo needs the sandbox, and `before` commits .gitignore
  // on main before anything is pushed.
  GitSandbox sandbox;
  std::string repo = sandbox.repo();
  std::string before = sandbox.commit(repo, "ignore", {{".gitignore", "*.log\n/out\n"}});
  // `before` is main's commit before anything is published from the second clone.
  std::string other = (sandbox.base() / "other").string();

  // The push makes origin carry .gitignore before `other` clones it.
  Behind() {
    sandbox.git(repo, {"push", "-q"});
    sandbox.git(sandbox.base(), {"clone", "-q", sandbox.origin(), other});
  }

  // Commits `files` in other and pushes them (forced in, ignored or not); returns the commit.
  std::string publish(const std::map<std::string, std::string>& files) const {
    // -f stages paths that .gitignore would otherwise skip, so origin can come to track build.log
    // and out/x.txt.
    for (const auto& [relative, content] : files) {
      testing::write_file(std::filesystem::path(other) / relative, content);
      sandbox.git(other, {"add", "-f", relative});
    }
    sandbox.git(other, {"commit", "-q", "-m", "theirs"});
    sandbox.git(other, {"push", "-q"});
    // The pushed commit's id, which the tests later expect origin/main, and sometimes HEAD, to
    // equal.
    return sandbox.git(other, {"rev-parse", "HEAD"});
  }

  void write(const std::string& relative, const std::string& content) const {
    testing::write_file(std::filesystem::path(repo) / relative, content);
  }
};

// Turns an outcome into one comparable string, adding the operation name or the joined file list
// for the kinds that carry them.
std::string describe(const SyncOutcome& outcome) {
  switch (outcome.kind) {
    case SyncOutcome::Kind::synced: return "synced";
    case SyncOutcome::Kind::dirty: return "dirty";
    case SyncOutcome::Kind::unpublished_commits: return "unpublished commits";
    case SyncOutcome::Kind::operation_in_progress: return "operation: " + outcome.operation;
    case SyncOutcome::Kind::would_overwrite: return "would overwrite: " + join(outcome.files, ",");
    case SyncOutcome::Kind::reset_failed: return "reset failed";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

TEST(SyncDefaultBranch, ResetsToOriginOnlyWhenNothingHereIsLost) {
  const struct {
    std::string name;
    std::function<void(const Behind&)> here;
    std::string outcome;
    bool reset;        // HEAD is origin's main afterwards
    std::string kept;  // a file of the user's that must still say "mine\n"
  } cases[] = {
      {"clean", [](const Behind&) {}, "synced", true, ""},
      {"ignored file origin does not track", [](const Behind& b) { b.write("keep.log", "mine\n"); }, "synced", true,
       "keep.log"},
      {"untracked file", [](const Behind& b) { b.write("notes.txt", "mine\n"); }, "dirty", false, "notes.txt"},
      {"modified file", [](const Behind& b) { b.write("README.md", "mine\n"); }, "dirty", false, "README.md"},
      {"local commit",
       [](const Behind& b) {
         // Committed on main but never pushed, so a reset to origin would drop it.
         b.sandbox.commit(b.repo, "mine", {{"mine.txt", "m\n"}});
       },
       "unpublished commits", false, ""},
      {"merge in progress",
       [](const Behind& b) {
         // Left mid-merge on main: the sync must see the operation and leave it alone.
         b.sandbox.git(b.repo, {"checkout", "-q", "-b", "side"});
         b.sandbox.commit(b.repo, "side", {{"s.txt", "s\n"}});
         b.sandbox.git(b.repo, {"checkout", "-q", "main"});
         b.sandbox.git(b.repo, {"merge", "-q", "--no-ff", "--no-commit", "side"});
       },
       "operation: merge", false, ""},
      // Ignored, so the tree is clean; a hard reset would silently overwrite them.
      {"ignored files where origin now tracks files",
       [](const Behind& b) {
         // Both paths are ignored here, so status is clean, yet origin now tracks build.log, and
         // out/x.txt under an out that is a file here.
         b.write("build.log", "mine\n");
         b.write("out", "mine\n");  // a file where origin now has a folder
       },
       "would overwrite: build.log,out/x.txt", false, "build.log"},
  };
  for (const auto& [name, here, outcome, reset, kept] : cases) {
    Behind behind;
    // Published before `here` runs, so every case syncs against the same origin commit that tracks
    // build.log and out/x.txt.
    const std::string theirs = behind.publish({{"build.log", "theirs\n"}, {"out/x.txt", "theirs\n"}});
    here(behind);
    const std::string head_before = head_of(behind.sandbox, behind.repo);
    EXPECT_EQ(describe(ok(sync_default_branch(behind.repo, "main"))), outcome) << name;
    // Only a sync that reset may move HEAD; every refusal leaves it where `here` put it.
    EXPECT_EQ(head_of(behind.sandbox, behind.repo), reset ? theirs : head_before) << name;
    // origin/main is fetched in every case, refused or not.
    EXPECT_EQ(behind.sandbox.git(behind.repo, {"rev-parse", "origin/main"}), theirs) << name;  // fetched
    if (!kept.empty()) {
      EXPECT_EQ(read_file(std::filesystem::path(behind.repo) / kept), "mine\n") << name;
    }
  }
}

// With topic checked out, main has no working tree here to lose, so the dirty notes.txt does not
// block the sync.
TEST(SyncDefaultBranch, OnlyFetchesWhenTheBranchIsNotCheckedOut) {
  Behind behind;
  const std::string theirs = behind.publish({{"t.txt", "t\n"}});
  behind.sandbox.git(behind.repo, {"checkout", "-q", "-b", "topic"});
  behind.write("notes.txt", "mine\n");
  EXPECT_EQ(describe(ok(sync_default_branch(behind.repo, "main"))), "synced");
  EXPECT_EQ(ok(sync_main(behind.repo, "main")), true);
  EXPECT_EQ(behind.sandbox.git(behind.repo, {"rev-parse", "origin/main"}), theirs);
  // Local main still points at `before`: the sync fetched origin/main but did not move main.
  EXPECT_EQ(behind.sandbox.git(behind.repo, {"rev-parse", "main"}), behind.before);
}

// Each refusal is a message-kind OpsError whose text uses the branch name given, "main" here.
TEST(SyncRefusal, SaysWhatStoppedTheSync) {
  using Kind = SyncOutcome::Kind;
  const struct {
    SyncOutcome outcome;
    std::string display;
  } cases[] = {
      {{Kind::dirty, "", {}}, "working tree dirty; sync aborted"},
      {{Kind::unpublished_commits, "", {}},
       "main has commits that origin/main lacks; push them or move them to a branch; sync aborted"},
      {{Kind::operation_in_progress, "merge", {}}, "a merge is in progress; sync aborted"},
      {{Kind::would_overwrite, "", {"build.log", "out/x.txt"}},
       "origin/main now tracks files that are here but not committed (build.log, out/x.txt); move them away; sync "
       "aborted"},
  };
  for (const auto& [outcome, display] : cases) {
    const OpsError refusal = sync_refusal(outcome, "main");
    EXPECT_EQ(refusal.kind, OpsError::Kind::message);
    EXPECT_EQ(refusal.display(), display);
  }
}

// The sandbox's repository back on main, with a branch topic that changes README.md, pushed
// and then advanced on origin by another clone. Returns origin's topic.
std::string topic_ahead_on_origin(const GitSandbox& sandbox) {
  // topic is pushed with an upstream, then a second clone on topic adds more.txt and pushes, so
  // origin's topic is one commit ahead of the local topic.
  sandbox.git(sandbox.repo(), {"checkout", "-q", "-b", "topic"});
  sandbox.commit(sandbox.repo(), "topic", {{"README.md", "# topic\n"}});
  sandbox.git(sandbox.repo(), {"push", "-q", "-u", "origin", "topic"});
  sandbox.git(sandbox.repo(), {"checkout", "-q", "main"});
  // Cloned from origin under the sandbox's base folder, beside the repository.
  const std::string other = (sandbox.base() / "other").string();
  sandbox.git(sandbox.base(), {"clone", "-q", "-b", "topic", sandbox.origin(), other});
  const std::string theirs = sandbox.commit(other, "more topic", {{"more.txt", "m\n"}});
  sandbox.git(other, {"push", "-q"});
  return theirs;
}

TEST(CheckoutAndSync, SwitchesAndResetsTheBranchToOrigins) {
  GitSandbox sandbox;
  // The repository starts on main, with topic one commit behind origin/topic.
  const std::string theirs = topic_ahead_on_origin(sandbox);
  ok(checkout_and_sync(sandbox.repo(), "topic"));
  // The checkout moved to topic and the reset brought it to origin's commit.
  EXPECT_EQ(branch_in(sandbox, sandbox.repo()), "topic");
  EXPECT_EQ(head_of(sandbox, sandbox.repo()), theirs);
}

// Refused before the switch: refused after it, the user would be left on the other branch.
TEST(CheckoutAndSync, RefusesBeforeSwitchingWhatTheSyncWouldRefuse) {
  const struct {
    std::string name;
    std::function<void(const GitSandbox&)> before;
    std::string refusal;
  } cases[] = {
      {"tracked change",
       [](const GitSandbox& s) { testing::write_file(std::filesystem::path(s.repo()) / "README.md", "# edit\n"); },
       "working tree dirty; sync aborted"},
      {"untracked file",
       [](const GitSandbox& s) { testing::write_file(std::filesystem::path(s.repo()) / "notes.txt", "u\n"); },
       "working tree dirty; sync aborted"},
      {"commits origin lacks",
       [](const GitSandbox& s) {
         // A commit on topic that origin lacks; the case returns to main so that checkout_and_sync
         // has to switch.
         s.git(s.repo(), {"checkout", "-q", "topic"});
         s.commit(s.repo(), "local only", {{"local.txt", "l\n"}});
         s.git(s.repo(), {"checkout", "-q", "main"});
       },
       "topic has commits that origin/topic lacks; push them or move them to a branch; sync aborted"},
      {"ignored file where origin's branch tracks one",
       [](const GitSandbox& s) {
         // The exclude entry hides more.txt, so the tree looks clean, while origin's topic tracks
         // a file of that name.
         testing::write_file(std::filesystem::path(s.repo()) / ".git" / "info" / "exclude", "more.txt\n");
         testing::write_file(std::filesystem::path(s.repo()) / "more.txt", "local settings\n");
       },
       "switching to topic would overwrite files that are here but not committed (more.txt); move them away "
       "first; nothing was changed"},
  };
  for (const auto& [name, before, refusal] : cases) {
    GitSandbox sandbox;
    topic_ahead_on_origin(sandbox);
    before(sandbox);
    const std::string head = head_of(sandbox, sandbox.repo());
    auto synced = checkout_and_sync(sandbox.repo(), "topic");
    // On a refusal, nothing else in the case is meaningful, so the case stops here.
    ASSERT_FALSE(synced) << name;
    EXPECT_EQ(synced.error().display(), refusal) << name;
    // Still on main at the same commit: the refusal came before any switch.
    EXPECT_EQ(branch_in(sandbox, sandbox.repo()), "main") << name;
    EXPECT_EQ(head_of(sandbox, sandbox.repo()), head) << name;
  }
}

TEST(CheckoutAndSync, RefusesABranchThatGitWouldReadAsAnOption) {
  GitSandbox sandbox;
  auto synced = checkout_and_sync(sandbox.repo(), "--detach");
  ASSERT_FALSE(synced);
  // The branch name is rejected before git is run with it, so HEAD is never detached.
  EXPECT_EQ(synced.error().display(), "failed to checkout --detach");
  EXPECT_TRUE(synced.error().reason().starts_with("refused \"--detach\"")) << synced.error().reason();
  EXPECT_EQ(branch_in(sandbox, sandbox.repo()), "main");
}

// --- landing locally ---

// The sandbox's main checkout on main; branch topic, one commit ahead, checked out in the
// linked worktree app.topic.
struct Landing {
  // main_head is initialized before the constructor body, so it is main's head before the worktree
  // or topic's commit exist.
  GitSandbox sandbox;
  std::string repo = sandbox.repo();
  std::string topic = (sandbox.base() / "app.topic").string();
  std::string main_head = head_of(sandbox, repo);

  Landing() {
    // Creates branch topic at main and checks it out in the linked worktree, leaving the main
    // checkout on main.
    sandbox.git(repo, {"worktree", "add", "-q", "-b", "topic", topic, "main"});
    // Committed in the worktree, so only topic moves ahead; main keeps main_head.
    sandbox.commit(topic, "topic", {{"t.txt", "t\n"}});
  }

  // main checked out nowhere: the main checkout moves to a branch of its own.
  void park_main_checkout() const { sandbox.git(repo, {"checkout", "-q", "-b", "parking"}); }
};

// The target is the main checkout when it holds main and can take a merge, and the topic worktree
// itself when main is checked out nowhere; otherwise a refused error. An untracked file does not
// block, tracked or staged changes do.
TEST(MergeTarget, IsTheWorktreeHoldingTheBranchWhenItCanTakeAMerge) {
  const std::string change = " has uncommitted changes; commit or stash them before main is merged into there";
  const struct {
    std::string name;
    std::function<void(const Landing&)> before;
    std::string target;  // "repo", "topic" (the worktree itself), or the refusal with {repo} for its path
  } cases[] = {
      {"main checkout on main", [](const Landing&) {}, "repo"},
      {"untracked file there",
       [](const Landing& l) { testing::write_file(std::filesystem::path(l.repo) / "notes.txt", "n\n"); }, "repo"},
      {"tracked change there",
       [](const Landing& l) { testing::write_file(std::filesystem::path(l.repo) / "README.md", "edit\n"); },
       "{repo}" + change},
      {"staged change there",
       [](const Landing& l) {
         testing::write_file(std::filesystem::path(l.repo) / "new.txt", "n\n");
         l.sandbox.git(l.repo, {"add", "new.txt"});
       },
       "{repo}" + change},
      {"merge there",
       [](const Landing& l) {
         // Merging topic into main without committing leaves a merge in progress in the main
         // checkout.
         l.sandbox.git(l.repo, {"merge", "-q", "--no-ff", "--no-commit", "topic"});
       },
       "a merge is in progress in {repo}"},
      {"main checked out nowhere", [](const Landing& l) { l.park_main_checkout(); }, "topic"},
      // git merges over an ignored file without a word.
      {"ignored file where topic tracks one",
       [](const Landing& l) {
         // Excluded, so invisible to status, while topic tracks t.txt: the merge would overwrite
         // the local file.
         testing::write_file(std::filesystem::path(l.repo) / ".git" / "info" / "exclude", "t.txt\n");
         testing::write_file(std::filesystem::path(l.repo) / "t.txt", "local settings\n");
       },
       "merging topic into main in {repo} would overwrite files that are here but not committed (t.txt); move "
       "them away first; nothing was changed"},
  };
  for (const auto& [name, before, target] : cases) {
    Landing landing;
    before(landing);
    auto found = merge_target(landing.topic, "main", "topic");
    // git reports the main checkout by its canonical path, so "repo" is resolved; the worktree
    // path is expected as given.
    std::string expected = target == "repo" ? real(landing.repo) : target == "topic" ? landing.topic : target;
    // 6 is the length of "{repo}", replaced by the resolved path inside the refusal text.
    if (const std::size_t at = expected.find("{repo}"); at != std::string::npos)
      expected.replace(at, 6, real(landing.repo));
    EXPECT_EQ(found ? *found : found.error().display(), expected) << name;
    if (!found) {
      // Every refusal in the table is of kind refused, not a failed git command.
      EXPECT_EQ(found.error().kind, GitError::Kind::refused) << name;
    }
  }
}

TEST(GitLand, MergesIntoTheDefaultBranchWhereverItIsCheckedOut) {
  const struct {
    std::string name;
    LandStrategy strategy;
    bool main_checked_out;
    std::string subject;
    int parents;
    // A squash commit leaves topic unmerged by history, so it is never deleted; a merge in the
    // main checkout leaves topic held by its worktree.
    bool deleted;  // a safe delete: only a merged branch that no worktree holds
  } cases[] = {
      {"merge in the main checkout", LandStrategy::local_merge, true, "Merge topic", 2, false},
      {"squash in the main checkout", LandStrategy::squash, true, "Squash merge topic", 1, false},
      {"merge here", LandStrategy::local_merge, false, "Merge topic", 2, true},
      {"squash here", LandStrategy::squash, false, "Squash merge topic", 1, false},
  };
  for (const auto& [name, strategy, main_checked_out, subject, parents, deleted] : cases) {
    Landing landing;
    // With main parked, the merge has to happen in the topic worktree itself, which switches to
    // main.
    if (!main_checked_out) landing.park_main_checkout();
    const LandOutcome outcome = ok(git_land(landing.topic, strategy, "main"));
    const GitSandbox& sandbox = landing.sandbox;
    EXPECT_EQ(sandbox.git(landing.repo, {"rev-parse", "main"}), outcome.merged_commit) << name;
    EXPECT_EQ(sandbox.git(landing.repo, {"log", "-1", "--format=%s", "main"}), subject) << name;
    const std::string parent_list = sandbox.git(landing.repo, {"log", "-1", "--format=%P", "main"});
    // %P lists parent ids separated by spaces: one space means a merge commit, none means a
    // squash.
    EXPECT_EQ(std::ranges::count(parent_list, ' ') + 1, parents) << name;
    EXPECT_EQ(sandbox.git(landing.repo, {"show", "main:t.txt"}), "t") << name;
    EXPECT_EQ(outcome.branch_deleted, deleted) << name;
    // branch_exists must agree with what the outcome reports about deletion.
    EXPECT_EQ(branch_exists(landing.repo, "topic"), !deleted) << name;
    // Landing here leaves this worktree on main.
    EXPECT_EQ(branch_in(sandbox, landing.topic), main_checked_out ? "topic" : "main") << name;
  }
}

// Both sides rewrite README.md, so the --no-ff merge conflicts whether it runs in the main
// checkout or in the topic worktree.
TEST(GitLand, UndoesAMergeThatFails) {
  for (const bool main_checked_out : {true, false}) {
    Landing landing;
    const GitSandbox& sandbox = landing.sandbox;
    sandbox.commit(landing.topic, "topic edit", {{"README.md", "# topic\n"}});
    const std::string topic_head = head_of(sandbox, landing.topic);
    const std::string main_head = sandbox.commit(landing.repo, "main edit", {{"README.md", "# main\n"}});
    if (!main_checked_out) landing.park_main_checkout();
    auto landed = git_land(landing.topic, LandStrategy::local_merge, "main");
    ASSERT_FALSE(landed) << main_checked_out;
    EXPECT_EQ(landed.error().display(), "git command failed: git merge --no-ff topic -m Merge topic");
    // The merge ran in the main checkout when main is checked out there; otherwise it ran in the
    // topic worktree.
    const std::string target = main_checked_out ? landing.repo : landing.topic;
    EXPECT_EQ(ok(operation_in_progress(target)), nullopt) << main_checked_out;
    // The failed merge was undone: nothing is in progress and no conflict markers are left behind.
    EXPECT_TRUE(ok(is_clean(target))) << main_checked_out;
    // main still points at its own edit, with no merge commit added.
    EXPECT_EQ(sandbox.git(landing.repo, {"rev-parse", "main"}), main_head) << main_checked_out;
    // Switched to main for the merge, the worktree is back on its branch.
    EXPECT_EQ(branch_in(sandbox, landing.topic), "topic") << main_checked_out;
    EXPECT_EQ(head_of(sandbox, landing.topic), topic_head) << main_checked_out;
  }
}

TEST(GitLand, RefusesADetachedHeadOrATargetThatCannotTakeTheMerge) {
  Landing landing;
  // A tracked edit in the main checkout makes it unable to take the merge.
  testing::write_file(std::filesystem::path(landing.repo) / "README.md", "edit\n");
  auto refused = git_land(landing.topic, LandStrategy::local_merge, "main");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, GitError::Kind::refused);
  // The refusal changed nothing on main.
  EXPECT_EQ(landing.sandbox.git(landing.repo, {"rev-parse", "main"}), landing.main_head);

  // The README.md edit is still there, so the "not on a branch" error shows that a detached head
  // is reported before the target is judged.
  landing.sandbox.git(landing.topic, {"checkout", "-q", "--detach"});
  auto detached = git_land(landing.topic, LandStrategy::local_merge, "main");
  ASSERT_FALSE(detached);
  EXPECT_EQ(detached.error().display(), "not on a branch");
}

}  // namespace
}  // namespace vantorel::ops
