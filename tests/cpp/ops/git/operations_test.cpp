/*
 * Runs the git operations against a `GitSandbox`, which has a bare origin, a working clone and a
 * base directory for extra repositories. The operations covered are pushing, deleting a remote
 * branch, committing, adding a worktree and fetching. `open_repository` reads the branch, upstream
 * and push remote at the time of the call, and `push_branch` updates `upstream` and
 * `pushed_commit` on that same object. A test that changes the git config afterwards opens the
 * repository again. Each test builds a fresh sandbox. Failures are checked through `display()`,
 * which shows the git command line, and through `reason()` or the captured stderr, which hold
 * git's own message.
 */
#include "ops/git/operations.h"

#include <gtest/gtest.h>

#include "ops/git/queries.h"
#include "support/git_sandbox.h"

namespace vantorel::ops {
namespace {

using testing::GitSandbox;
using testing::ok;

// A second clone of the sandbox's origin, for changes made "by someone else".
std::string other_clone(const GitSandbox& sandbox) {
  // The clone path is fixed under the sandbox base, so git refuses a second clone into it within
  // the same sandbox.
  const std::string other = (sandbox.base() / "other").string();
  sandbox.git(sandbox.base(), {"clone", "-q", sandbox.origin(), other});
  return other;
}

// What `branch` tracks, as "remote/branch"; empty when nothing.
std::string upstream_of(const GitSandbox& sandbox, const std::string& branch) {
  // `%(upstream:short)` prints nothing for a branch without an upstream, which gives the empty
  // result.
  return sandbox.git(sandbox.repo(), {"for-each-ref", "--format=%(upstream:short)", "refs/heads/" + branch});
}

// "topic" starts with no upstream. After the push, both the git config and `repo.upstream` show
// origin/topic, and `pushed_commit` is the new head.
TEST(PushBranch, PublishesABranchWithoutUpstreamAndTracksIt) {
  GitSandbox sandbox;
  sandbox.git(sandbox.repo(), {"checkout", "-q", "-b", "topic"});
  const std::string head = sandbox.commit(sandbox.repo(), "topic work", {{"t.txt", "t\n"}});
  Repository repo = ok(open_repository(sandbox.repo()));
  ok(push_branch(repo));
  EXPECT_EQ(sandbox.git(sandbox.origin(), {"rev-parse", "topic"}), head);
  EXPECT_EQ(upstream_of(sandbox, "topic"), "origin/topic");
  ASSERT_TRUE(repo.upstream);
  EXPECT_EQ(repo.upstream->remote + " " + repo.upstream->branch, "origin topic");
  EXPECT_EQ(repo.pushed_commit, std::optional<std::string>(head));
}

// The loop runs twice, so the second push meets an existing remote "from-main". It must still
// leave origin's main alone and keep the user's origin/main tracking.
TEST(PushBranch, PushesABranchMadeFromOriginMainToItsOwnNameNeverOntoMain) {
  GitSandbox sandbox;
  const std::string main_before = sandbox.git(sandbox.origin(), {"rev-parse", "main"});
  sandbox.git(sandbox.repo(), {"checkout", "-q", "--track", "-b", "from-main", "origin/main"});
  for (const char* file : {"a.txt", "b.txt"}) {  // the first push, then one more
    const std::string head = sandbox.commit(sandbox.repo(), file, {{file, "x\n"}});
    Repository repo = ok(open_repository(sandbox.repo()));
    ok(push_branch(repo));
    EXPECT_EQ(sandbox.git(sandbox.origin(), {"rev-parse", "main"}), main_before) << file;
    EXPECT_EQ(sandbox.git(sandbox.origin(), {"rev-parse", "from-main"}), head) << file;
    EXPECT_EQ(repo.pushed_commit, std::optional<std::string>(head)) << file;
    EXPECT_EQ(upstream_of(sandbox, "from-main"), "origin/main") << file;  // what it tracks is the user's
  }
}

TEST(PushBranch, PushesToThePushRemote) {
  GitSandbox sandbox;
  const std::string backup = (sandbox.base() / "backup.git").string();
  sandbox.git(sandbox.base(), {"init", "-q", "--bare", backup});
  sandbox.git(sandbox.repo(), {"remote", "add", "backup", backup});
  sandbox.git(sandbox.repo(), {"checkout", "-q", "-b", "topic"});
  sandbox.commit(sandbox.repo(), "first", {{"t.txt", "t\n"}});
  // "-u" makes backup the tracked remote, so the first `push_branch` goes there and origin gets no
  // "topic" branch.
  sandbox.git(sandbox.repo(), {"push", "-q", "-u", "backup", "topic"});
  std::string head = sandbox.commit(sandbox.repo(), "second", {{"u.txt", "u\n"}});
  Repository repo = ok(open_repository(sandbox.repo()));
  ok(push_branch(repo));  // the remote it tracks
  EXPECT_EQ(sandbox.git(backup, {"rev-parse", "topic"}), head);
  EXPECT_EQ(sandbox.git(sandbox.origin(), {"branch", "--list", "topic"}), "");
  EXPECT_EQ(repo.pushed_commit, std::optional<std::string>(head));

  sandbox.git(sandbox.repo(), {"config", "remote.pushDefault", "origin"});  // over the tracked remote
  head = sandbox.commit(sandbox.repo(), "third", {{"v.txt", "v\n"}});
  // The repository is opened again so the new `remote.pushDefault` is read. It then wins over the
  // tracked remote, while the recorded upstream stays backup/topic.
  repo = ok(open_repository(sandbox.repo()));
  ok(push_branch(repo));
  EXPECT_EQ(sandbox.git(sandbox.origin(), {"rev-parse", "topic"}), head);
  EXPECT_NE(sandbox.git(backup, {"rev-parse", "topic"}), head);
  EXPECT_EQ(upstream_of(sandbox, "topic"), "backup/topic");  // what it tracks is the user's
}

TEST(PushBranch, RefusesADetachedHead) {
  GitSandbox sandbox;
  sandbox.git(sandbox.repo(), {"checkout", "-q", "--detach"});
  Repository repo = ok(open_repository(sandbox.repo()));
  auto pushed = push_branch(repo);
  ASSERT_FALSE(pushed);
  // A detached HEAD has no branch to push, so the error comes before git is run.
  EXPECT_EQ(pushed.error().display(), "not on a branch");
}

// After the fetch, local main and origin's main have diverged. A push without an expected commit
// is a plain refspec push, so git rejects it and origin keeps their commit.
TEST(PushBranch, NeverForcesARejectedPushOnItsOwn) {
  GitSandbox sandbox;
  const std::string other = other_clone(sandbox);
  const std::string theirs = sandbox.commit(other, "theirs", {{"theirs.txt", "t\n"}});
  sandbox.git(other, {"push", "-q"});
  sandbox.git(sandbox.repo(), {"fetch", "-q"});  // a background fetch sees theirs
  sandbox.commit(sandbox.repo(), "ours", {{"ours.txt", "o\n"}});
  Repository repo = ok(open_repository(sandbox.repo()));
  auto pushed = push_branch(repo);
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().display(), "git error: git command failed: git push origin refs/heads/main:refs/heads/main");
  EXPECT_NE(pushed.error().reason().find("rejected"), std::string::npos) << pushed.error().reason();
  EXPECT_EQ(sandbox.git(sandbox.origin(), {"rev-parse", "main"}), theirs);
}

// The second argument to `push_branch` becomes `--force-with-lease=<ref>:<commit>`, so the force
// only succeeds while the remote still holds that commit.
TEST(PushBranch, ForcesOnlyOverTheExpectedRemoteCommit) {
  GitSandbox sandbox;
  const std::string pushed_before = sandbox.commit(sandbox.repo(), "second", {{"b.txt", "b\n"}});
  sandbox.git(sandbox.repo(), {"push", "-q"});
  sandbox.git(sandbox.repo(), {"commit", "-q", "--amend", "-m", "second, rewritten"});
  const std::string rewritten = sandbox.git(sandbox.repo(), {"rev-parse", "HEAD"});

  // Someone pushed after the rewrite was planned: the lease no longer holds.
  const std::string other = other_clone(sandbox);
  const std::string theirs = sandbox.commit(other, "theirs", {{"theirs.txt", "t\n"}});
  sandbox.git(other, {"push", "-q"});
  sandbox.git(sandbox.repo(), {"fetch", "-q"});
  Repository repo = ok(open_repository(sandbox.repo()));
  auto refused = push_branch(repo, pushed_before);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "git error: git command failed: git push --force-with-lease=refs/heads/main:" +
                                           pushed_before + " origin refs/heads/main:refs/heads/main");
  EXPECT_EQ(sandbox.git(sandbox.origin(), {"rev-parse", "main"}), theirs);

  // Nobody did: the rewrite replaces exactly the commit it was based on.
  sandbox.git(other, {"push", "-q", "--force", "origin", pushed_before + ":refs/heads/main"});
  ok(push_branch(repo, pushed_before));
  EXPECT_EQ(sandbox.git(sandbox.origin(), {"rev-parse", "main"}), rewritten);
}

TEST(DeleteBranchOn, DeletesOnlyWhileTheRemotesBranchHoldsTheExpectedCommit) {
  const struct {
    std::string name;
    bool someone_pushed, deleted;
  } cases[] = {{"untouched", false, true}, {"moved", true, false}};
  for (const auto& [name, someone_pushed, deleted] : cases) {
    GitSandbox sandbox;
    const std::string landed = sandbox.git(sandbox.repo(), {"rev-parse", "HEAD"});
    sandbox.git(sandbox.repo(), {"push", "-q", "origin", "main:topic"});
    std::string theirs = landed;
    if (someone_pushed) {
      const std::string other = other_clone(sandbox);
      sandbox.git(other, {"checkout", "-q", "topic"});
      theirs = sandbox.commit(other, "theirs", {{"theirs.txt", "t\n"}});
      sandbox.git(other, {"push", "-q"});
    }
    EXPECT_EQ(ok(delete_branch_on(ok(open_repository(sandbox.repo())), "origin", "topic", landed)), deleted) << name;
    EXPECT_EQ(sandbox.git(sandbox.origin(), {"for-each-ref", "--format=%(objectname)", "refs/heads/topic"}),
              deleted ? "" : theirs)
        << name;
  }
}

// A branch name starting with "-" is refused before git runs. The error shows the command that
// would have run, followed by the reason.
TEST(DeleteBranchOn, RefusesABranchThatGitWouldReadAsAnOption) {
  GitSandbox sandbox;
  const std::string head = sandbox.git(sandbox.repo(), {"rev-parse", "HEAD"});
  auto deleted = delete_branch_on(ok(open_repository(sandbox.repo())), "origin", "--receive-pack=x", head);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().display(),
            "command failed: git push --force-with-lease=refs/heads/--receive-pack=x:" + head +
                " origin --delete --receive-pack=x\nrefused \"--receive-pack=x\": a "
                "value that begins with \"-\" would be read as an option");
}

// Each round writes the message into the file, so there is always a change to stage. The cases are
// a message that reads like a flag, `#` and indented lines, and a 300000-character body, and each
// must come back byte for byte.
TEST(Commit, TakesTheMessageOnStdinWhateverItHolds) {
  GitSandbox sandbox;
  const std::string large = "large\n\n" + std::string(300000, 'x');
  for (const std::string& message : {std::string("-m reads like an option"),
                                     std::string("title\n\n# not a comment: no editor ran\n  indented"), large}) {
    testing::write_file(std::filesystem::path(sandbox.repo()) / "file.txt", message);
    ok(stage_all(sandbox.repo()));
    ok(commit(sandbox.repo(), message));
    EXPECT_EQ(sandbox.git(sandbox.repo(), {"log", "-1", "--format=%B"}), message);
  }
  // Nothing is staged after the last round, so git fails and the error names the stdin form of the
  // command.
  auto empty = commit(sandbox.repo(), "nothing staged");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().display(), "git command failed: git commit -F -");
}

// The target directory already holds a file, so `git worktree add` fails. A branch it just created
// is removed, but a branch that existed before is kept.
TEST(WorktreeAdd, LeavesNoBranchBehindWhenThePathIsTaken) {
  GitSandbox sandbox;
  const std::string taken = (sandbox.base() / "taken").string();
  testing::write_file(std::filesystem::path(taken) / "file.txt", "x\n");
  EXPECT_FALSE(worktree_add(sandbox.repo(), taken, "fresh", "main"));
  EXPECT_FALSE(branch_exists(sandbox.repo(), "fresh"));

  sandbox.git(sandbox.repo(), {"branch", "kept"});  // a branch that was there before stays
  EXPECT_FALSE(worktree_add(sandbox.repo(), taken, "kept", "main"));
  EXPECT_TRUE(branch_exists(sandbox.repo(), "kept"));

  const std::string free = (sandbox.base() / "free").string();
  // The earlier failure left no "fresh" branch behind, so the same name can be used here, and the
  // new worktree's HEAD is on it.
  ok(worktree_add(sandbox.repo(), free, "fresh", "main"));
  EXPECT_EQ(sandbox.git(free, {"symbolic-ref", "--short", "HEAD"}), "fresh");
}

// A successful fetch moves origin/main to the other clone's commit. An unknown branch fails, and
// the error keeps both the command and git's stderr.
TEST(Fetch, UpdatesTheRemoteTrackingBranchOrFailsWithItsCommand) {
  GitSandbox sandbox;
  const std::string other = other_clone(sandbox);
  const std::string theirs = sandbox.commit(other, "theirs", {{"theirs.txt", "t\n"}});
  sandbox.git(other, {"push", "-q"});
  ASSERT_TRUE(fetch(sandbox.repo(), "origin", "main"));
  EXPECT_EQ(sandbox.git(sandbox.repo(), {"rev-parse", "origin/main"}), theirs);

  auto failed = fetch(sandbox.repo(), "origin", "nope");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "git command failed: git fetch origin nope");
  EXPECT_FALSE(failed.error().failure.stderr_text.empty());
}

}  // namespace
}  // namespace vantorel::ops
