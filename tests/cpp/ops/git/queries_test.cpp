// The read-only side of the git layer: the queries and the Repository value that the
// workflows resolve once (ops/git/repository.h).
#include "ops/git/queries.h"

#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "base/text.h"
#include "ops/git/repository.h"
#include "support/git_sandbox.h"

namespace vantorel::ops {
namespace {

using namespace std::string_literals;
using std::nullopt;
using testing::GitSandbox;
using testing::ok;

// The path as git reports it: absolute, with symbolic links resolved.
std::string real(const std::filesystem::path& path) { return std::filesystem::canonical(path).string(); }

// The sandbox's repository with two linked worktrees beside it: app.feat-x on branch feat/x,
// which tracks origin/feature/parent-x, and app.detached on a detached HEAD.
struct Worktrees {
  // Declared before the other members so it is built first: the initializers of repo, feature and
  // detached below call its repo() and base(), and members are initialized in declaration order.
  GitSandbox sandbox;
  std::string repo = sandbox.repo();
  // Both worktrees sit beside the main checkout under the sandbox base, named after it plus a dot
  // and a suffix; the WorktreeSuffix and FindWorktree cases expect "feat-x" and "detached" to be
  // read back from these folder names.
  std::string feature = (sandbox.base() / "app.feat-x").string();
  std::string detached = (sandbox.base() / "app.detached").string();

  Worktrees() {
    // Publishes main under a different name, feature/parent-x, so that feat/x has an upstream
    // while origin still has no branch called feat/x. The fetch then creates
    // origin/feature/parent-x locally, which the --track start point needs.
    sandbox.git(repo, {"push", "-q", "origin", "main:feature/parent-x"});
    sandbox.git(repo, {"fetch", "-q", "origin"});
    // The new branch records origin/feature/parent-x as its upstream. OpenRepository expects
    // "upstream=origin feature/parent-x" with no pushed_commit, because origin has no branch named
    // feat/x.
    sandbox.git(repo, {"worktree", "add", "-q", "--track", "-b", "feat/x", feature, "origin/feature/parent-x"});
    // Detached at the same commit as main, so every worktree here shares one HEAD, the single head
    // value the OpenRepository cases expect.
    sandbox.git(repo, {"worktree", "add", "-q", "--detach", detached, "HEAD"});
  }

  Repository open(const std::string& directory) const { return ok(open_repository(directory)); }
};

// --- primitives ---

TEST(CurrentBranch, NamesTheBranchAndIsAbsentWhenDetached) {
  GitSandbox sandbox;
  // A detached HEAD is a successful answer holding an empty optional, not an error.
  EXPECT_EQ(ok(current_branch(sandbox.repo())), std::optional<std::string>("main"));
  sandbox.git(sandbox.repo(), {"checkout", "-q", "--detach"});
  EXPECT_EQ(ok(current_branch(sandbox.repo())), std::optional<std::string>());
}

TEST(MainCheckoutRoot, IsTheMainCheckoutFromItAndFromALinkedWorktree) {
  Worktrees worktrees;
  // Compared as canonical paths because git reports resolved paths. Asked from the linked
  // worktree, the answer is still the main checkout and not the worktree itself.
  EXPECT_EQ(main_checkout_root(worktrees.repo), real(worktrees.repo));
  EXPECT_EQ(main_checkout_root(worktrees.feature), real(worktrees.repo));
}

TEST(MainCheckoutRoot, FailsOutsideARepository) {
  testing::TempDir dir;
  auto root = main_checkout_root(dir.path().string());
  ASSERT_FALSE(root);
  // The error names the exact git command that failed and keeps git's stderr beside it.
  EXPECT_EQ(root.error().display(), "git command failed: git rev-parse --git-common-dir");
  EXPECT_FALSE(root.error().failure.stderr_text.empty());
}

TEST(GetDefaultBranch, AsksOriginHeadThenOriginItselfThenSaysMain) {
  GitSandbox sandbox;
  const std::string repo = sandbox.repo();
  // origin's own HEAD names develop; the clone's origin/HEAD is set to release.
  sandbox.git(repo, {"push", "-q", "origin", "main:develop", "main:release"});
  sandbox.git(sandbox.origin(), {"symbolic-ref", "HEAD", "refs/heads/develop"});
  sandbox.git(repo, {"remote", "set-head", "origin", "release"});
  // With origin/HEAD set locally, that answer wins over origin's own HEAD.
  EXPECT_EQ(ok(get_default_branch(repo)), "release");
  sandbox.git(repo, {"remote", "set-head", "origin", "--delete"});
  // Once origin/HEAD is deleted, the answer comes from asking origin, whose HEAD names develop.
  EXPECT_EQ(ok(get_default_branch(repo)), "develop");
  sandbox.git(repo, {"remote", "set-url", "origin", (sandbox.base() / "gone.git").string()});
  // With origin unreachable the call still succeeds and falls back to main; default_branch_of,
  // tested below, refuses in the same situation.
  EXPECT_EQ(ok(get_default_branch(repo)), "main");
}

// "path|branch|locked" per worktree.
std::string describe(const std::vector<WorktreeEntry>& entries) {
  // Each entry ends in ';', so an empty list gives an empty string. For example, /a on main and
  // unlocked gives "/a|main|;", and a detached, locked entry gives "/a.x|-|locked;".
  std::string text;
  for (const WorktreeEntry& entry : entries)
    text += entry.path + "|" + entry.branch.value_or("-") + "|" + (entry.locked ? "locked" : "") + ";";
  return text;
}

TEST(ParseWorktreeList, ReadsPathsByteForByteWithBranchAndLock) {
  const struct {
    std::string porcelain, entries;
  } cases[] = {
      {"", ""},
      {"worktree /a\0HEAD 1f\0branch refs/heads/main\0\0worktree /a.x\0HEAD 2e\0detached\0locked\0\0"s,
       "/a|main|;/a.x|-|locked;"},
      // A path may end in blanks and hold line breaks; a lock may give a reason.
      {"worktree /a b \nc\0HEAD 1f\0branch refs/heads/feat/x\0locked on a stick\0\0"s, "/a b \nc|feat/x|locked;"},
      {"worktree /bare.git\0bare\0"s, "/bare.git|-|;"},  // the last entry without its empty field
      {"branch refs/heads/x\0\0worktree /a\0prunable gitdir file points to non-existent location\0\0"s, "/a|-|;"},
  };
  // Fields are NUL-separated and entries end in an empty field, which is why the literals carry
  // the s suffix and keep their embedded NULs. From the cases: "refs/heads/" is stripped from the
  // branch, a lock with a reason still counts as locked, a path keeps its trailing blank and
  // newline, a final entry without its empty field is still read, a field before any "worktree"
  // line is dropped, and "prunable" does not mark an entry locked.
  for (const auto& [porcelain, entries] : cases) EXPECT_EQ(describe(parse_worktree_list(porcelain)), entries);
}

TEST(ListWorktrees, ReportsGitsOrderWithBranchesAndLocks) {
  Worktrees worktrees;
  // Locks the detached worktree with a reason, so its porcelain line is "locked on a stick" rather
  // than a bare "locked".
  worktrees.sandbox.git(worktrees.repo, {"worktree", "lock", "--reason", "on a stick", worktrees.detached});
  auto listed = list_worktrees(worktrees.repo);
  ASSERT_TRUE(listed) << listed.error().display();

  // git's own order, from its porcelain listing.
  std::vector<std::string> order;
  // The expected order comes from git's own listing; the text after "worktree " (9 characters) is
  // the path. Line splitting is enough here because none of these paths holds a newline.
  const std::string porcelain = worktrees.sandbox.git(worktrees.repo, {"worktree", "list", "--porcelain"});
  for (std::string_view line : split_lines(porcelain))
    if (line.starts_with("worktree ")) order.emplace_back(line.substr(9));
  ASSERT_EQ(order.size(), listed->size());

  // Keyed by canonical path, since list_worktrees reports the resolved paths git gives.
  const std::map<std::string, std::pair<std::optional<std::string>, bool>> expected = {
      {real(worktrees.repo), {"main", false}},
      {real(worktrees.feature), {"feat/x", false}},
      {real(worktrees.detached), {nullopt, true}},
  };
  for (std::size_t i = 0; i < order.size(); ++i) {
    const WorktreeEntry& entry = (*listed)[i];
    EXPECT_EQ(entry.path, order[i]);
    ASSERT_TRUE(expected.contains(entry.path)) << entry.path;
    EXPECT_EQ(entry.branch, expected.at(entry.path).first) << entry.path;
    EXPECT_EQ(entry.locked, expected.at(entry.path).second) << entry.path;
  }
}

TEST(WorktreeWithBranch, FindsTheWorktreeWithTheBranchCheckedOut) {
  Worktrees worktrees;
  // Matching is by the exact branch name: "feat" does not find feat/x.
  const std::optional<WorktreeEntry> found = ok(worktree_with_branch(worktrees.repo, "feat/x"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, real(worktrees.feature));
  EXPECT_EQ(found->branch, std::optional<std::string>("feat/x"));
  EXPECT_FALSE(ok(worktree_with_branch(worktrees.repo, "feat")));  // exactly as git lists it

  testing::TempDir outside;
  auto failed = worktree_with_branch(outside.path().string(), "main");
  ASSERT_FALSE(failed);
  // Outside a repository the lookup fails rather than reporting no match, and its error names the
  // listing command.
  EXPECT_EQ(failed.error().display(), "git command failed: git worktree list --porcelain");
}

// "clean|tracked|unmerged paths" of a worktree.
std::string describe(const TreeStatus& status) {
  // The merge-conflict case, for example, reads "not clean|tracked|README.md,other.txt".
  return std::string(status.clean ? "clean" : "not clean") + "|" + (status.tracked_changes ? "tracked" : "-") + "|" +
         join(status.unmerged, ",");
}

TEST(TreeStatus, TellsUntrackedFromTrackedChangesAndListsConflicts) {
  const struct {
    std::string name;
    std::function<void(const GitSandbox&, const std::string&)> change;
    std::string status;
  } cases[] = {
      {"nothing", [](const GitSandbox&, const std::string&) {}, "clean|-|"},
      {"ignored file",
       [](const GitSandbox& sandbox, const std::string& repo) {
         // The .gitignore is committed first so that it is not an untracked change itself; an
         // ignored file then leaves the tree clean.
         sandbox.commit(repo, "ignore logs", {{".gitignore", "*.log\n"}});
         testing::write_file(std::filesystem::path(repo) / "build.log", "x\n");
       },
       "clean|-|"},
      {"untracked file",
       [](const GitSandbox&, const std::string& repo) {
         testing::write_file(std::filesystem::path(repo) / "new.txt", "x\n");
       },
       "not clean|-|"},
      // However the user likes status shown, untracked files are work at stake.
      {"untracked file, hidden by status.showUntrackedFiles",
       [](const GitSandbox& sandbox, const std::string& repo) {
         // Even with untracked files hidden from status output, tree_status still reports the tree
         // as not clean, with no tracked change.
         sandbox.git(repo, {"config", "status.showUntrackedFiles", "no"});
         testing::write_file(std::filesystem::path(repo) / "new.txt", "x\n");
       },
       "not clean|-|"},
      {"modified file",
       [](const GitSandbox&, const std::string& repo) {
         testing::write_file(std::filesystem::path(repo) / "README.md", "changed\n");
       },
       "not clean|tracked|"},
      // The path a rename came from is its own field: read as an entry, "UU a" would be a
      // conflict.
      {"staged rename",
       [](const GitSandbox& sandbox, const std::string& repo) {
         // The unmerged list must stay empty here even though the old path reads "UU a".
         sandbox.commit(repo, "odd name", {{"UU a", "x\n"}});
         sandbox.git(repo, {"mv", "UU a", "b.txt"});
       },
       "not clean|tracked|"},
      {"merge conflict",
       [](const GitSandbox& sandbox, const std::string& repo) {
         // Both branches change both files from the same base, so merging theirs into main is
         // expected to stop with two conflicts, listed as README.md then other.txt.
         sandbox.git(repo, {"checkout", "-q", "-b", "theirs"});
         sandbox.commit(repo, "theirs", {{"README.md", "# theirs\n"}, {"other.txt", "o\n"}});
         sandbox.git(repo, {"checkout", "-q", "main"});
         sandbox.commit(repo, "ours", {{"README.md", "# ours\n"}, {"other.txt", "p\n"}});
         EXPECT_FALSE(sandbox.try_git(repo, {"merge", "theirs"}));
       },
       "not clean|tracked|README.md,other.txt"},
  };
  for (const auto& [name, change, status] : cases) {
    GitSandbox sandbox;
    // Each case gets a fresh sandbox, so no change carries over into the next case.
    change(sandbox, sandbox.repo());
    EXPECT_EQ(describe(ok(tree_status(sandbox.repo()))), status) << name;
    // is_clean must agree with the clean field; "not clean" does not start with "clean", so the
    // prefix test splits the two outcomes.
    EXPECT_EQ(ok(is_clean(sandbox.repo())), status.starts_with("clean")) << name;
  }
}

// --- the Repository value ---

// Every fact of a Repository but the configuration, on one line.
std::string describe(const Repository& repo) {
  // Absent optionals print as "-", so a detached worktree reads "branch=- ... upstream=-".
  std::string text = "worktree=" + repo.worktree + " root=" + repo.root + " git_dir=" + repo.git_dir +
                     " branch=" + repo.branch.value_or("-") + " head=" + repo.head.value_or("-");
  // An upstream prints as its remote and branch; a remote of "." means a local branch, as in the
  // stacked case below.
  text += " upstream=" + (repo.upstream ? repo.upstream->remote + " " + repo.upstream->branch : "-");
  text += " push=" + repo.push_remote + " pushed_commit=" + repo.pushed_commit.value_or("-");
  return text + " default=" + repo.default_branch.value_or("-");
}

TEST(OpenRepository, ResolvesEveryFactOnceFromAnyFolderOfAWorktree) {
  Worktrees worktrees;
  GitSandbox& sandbox = worktrees.sandbox;
  const std::string& repo = worktrees.repo;
  const std::string head = sandbox.git(repo, {"rev-parse", "HEAD"});
  const std::string stacked = (sandbox.base() / "app.stacked").string();
  const std::string feature_only = (sandbox.base() / "app.feature").string();
  // stacked tracks the local main; feature has no upstream, but origin/feature/parent-x
  // lies below the name origin/feature.
  sandbox.git(repo, {"worktree", "add", "-q", "--track", "-b", "stacked", stacked, "main"});
  sandbox.git(repo, {"worktree", "add", "-q", "-b", "feature", feature_only, "main"});
  // Creating sub/file.txt makes a subfolder, so the feat/x case opens from inside the worktree
  // rather than at its top.
  testing::write_file(std::filesystem::path(worktrees.feature) / "sub" / "file.txt", "x\n");

  // The main checkout's git folder is root/.git; each linked worktree's is
  // root/.git/worktrees/<folder name>, while root stays the main checkout in every case.
  const std::string root = real(repo), git_dir = root + "/.git";
  const struct {
    std::string directory, facts;
  } cases[] = {
      {repo, "worktree=" + root + " root=" + root + " git_dir=" + git_dir + " branch=main head=" + head +
                 " upstream=origin main push=origin pushed_commit=" + head + " default=main"},
      {worktrees.feature + "/sub", "worktree=" + real(worktrees.feature) + " root=" + root + " git_dir=" + git_dir +
                                       "/worktrees/app.feat-x branch=feat/x head=" + head +
                                       " upstream=origin feature/parent-x push=origin pushed_commit=- default=main"},
      {worktrees.detached, "worktree=" + real(worktrees.detached) + " root=" + root + " git_dir=" + git_dir +
                               "/worktrees/app.detached branch=- head=" + head +
                               " upstream=- push=origin pushed_commit=- default=main"},
      {stacked, "worktree=" + real(stacked) + " root=" + root + " git_dir=" + git_dir +
                    "/worktrees/app.stacked branch=stacked head=" + head +
                    " upstream=. main push=origin pushed_commit=- default=main"},
      {feature_only, "worktree=" + real(feature_only) + " root=" + root + " git_dir=" + git_dir +
                         "/worktrees/app.feature branch=feature head=" + head +
                         " upstream=- push=origin pushed_commit=- default=main"},
  };
  // The directory passed to open differs from the resolved worktree in the feat/x case, which
  // proves the facts are found from any folder.
  for (const auto& [directory, facts] : cases) EXPECT_EQ(describe(worktrees.open(directory)), facts);
}

TEST(OpenRepository, TakesThePushRemoteGitPushWouldAndWhereItsBranchOfTheSameNameIs) {
  // Branch topic, pushed to origin and to a fork; fork/topic is one commit ahead.
  const struct {
    std::string name;
    std::vector<std::vector<std::string>> settings;  // git config arguments
    // push is the remote expected; pushed names whose copy of topic is expected as pushed_commit,
    // at_origin or at_fork.
    std::string push, pushed;                        // "origin" or "fork"
  } cases[] = {
      {"nothing set", {}, "origin", "origin"},
      {"tracks the fork",
       {{"branch.topic.remote", "fork"}, {"branch.topic.merge", "refs/heads/topic"}},
       "fork",
       "fork"},
      {"remote.pushDefault", {{"remote.pushDefault", "fork"}}, "fork", "fork"},
      {"pushRemote over pushDefault and the tracked remote",
       {{"remote.pushDefault", "origin"}, {"branch.topic.remote", "origin"}, {"branch.topic.pushRemote", "fork"}},
       "fork",
       "fork"},
      {"pushDefault over the tracked remote",
       {{"branch.topic.remote", "fork"}, {"branch.topic.merge", "refs/heads/topic"}, {"remote.pushDefault", "origin"}},
       "origin",
       "origin"},
      {"tracks a branch of this repository",
       {{"branch.topic.remote", "."}, {"branch.topic.merge", "refs/heads/main"}},
       "origin",
       "origin"},
  };
  for (const auto& [name, settings, push, pushed] : cases) {
    GitSandbox sandbox;
    const std::string repo = sandbox.repo();
    const std::string fork = (sandbox.base() / "fork.git").string();
    sandbox.git(sandbox.base(), {"init", "-q", "--bare", fork});
    sandbox.git(repo, {"remote", "add", "fork", fork});
    sandbox.git(repo, {"checkout", "-q", "-b", "topic"});
    // origin gets topic at the first commit and the fork gets it one commit later, so
    // pushed_commit shows which remote's same-name branch was read.
    const std::string at_origin = sandbox.commit(repo, "first", {{"a.txt", "a\n"}});
    sandbox.git(repo, {"push", "-q", "origin", "topic"});
    const std::string at_fork = sandbox.commit(repo, "second", {{"b.txt", "b\n"}});
    sandbox.git(repo, {"push", "-q", "fork", "topic"});
    // Each setting is a key followed by a value, appended to "git config".
    for (const std::vector<std::string>& setting : settings) {
      std::vector<std::string> arguments = {"config"};
      arguments.insert(arguments.end(), setting.begin(), setting.end());
      sandbox.git(repo, arguments);
    }
    const Repository opened = ok(open_repository(repo));
    EXPECT_EQ(opened.push_remote, push) << name;
    EXPECT_EQ(opened.pushed_commit, std::optional<std::string>(pushed == "fork" ? at_fork : at_origin)) << name;
    // push_remote_of, asked by branch name, must agree with the push_remote that open_repository
    // resolved.
    EXPECT_EQ(ok(push_remote_of(repo, "topic")), push) << name;
  }
}

TEST(OpenRepository, KnowsTheBranchBeforeTheFirstCommitAndFailsOutsideAWorktree) {
  GitSandbox sandbox;
  const std::string lonely = (sandbox.base() / "lonely").string();
  // A fresh repository with no commits and no remote, on a branch that does not exist yet.
  sandbox.git(sandbox.base(), {"init", "-q", lonely});
  const Repository repo = ok(open_repository(lonely));
  // The branch is known before any commit, while head stays absent. default_branch is absent
  // because this repository has no origin.
  EXPECT_EQ(repo.branch, std::optional<std::string>("main"));
  EXPECT_EQ(repo.head, nullopt);
  EXPECT_EQ(repo.default_branch, nullopt);
  EXPECT_EQ(repo.root, real(lonely));

  testing::TempDir outside;
  auto failed = open_repository(outside.path().string());
  ASSERT_FALSE(failed);
  // The failing command is the single rev-parse that asks for the top level, the git dir and the
  // common dir together.
  EXPECT_EQ(failed.error().display(), "git command failed: git rev-parse --show-toplevel --git-dir --git-common-dir");
}

TEST(DefaultBranchOf, AsksOriginWhenOriginHeadIsUnsetAndNeverGuesses) {
  GitSandbox sandbox;
  const std::string repo = sandbox.repo();
  sandbox.git(repo, {"push", "-q", "origin", "main:develop"});
  sandbox.git(sandbox.origin(), {"symbolic-ref", "HEAD", "refs/heads/develop"});
  Repository known = ok(open_repository(repo));
  // origin/HEAD still names main in the clone, so that answer is used even though origin's own
  // HEAD now says develop.
  EXPECT_EQ(ok(default_branch_of(known)), "main");  // origin/HEAD, without asking origin

  sandbox.git(repo, {"remote", "set-head", "origin", "--delete"});
  Repository asked = ok(open_repository(repo));
  EXPECT_EQ(asked.default_branch, nullopt);
  EXPECT_EQ(ok(default_branch_of(asked)), "develop");
  // default_branch_of writes the answer it got from origin back into the Repository it was given,
  // so a later call need not ask again.
  EXPECT_EQ(asked.default_branch, std::optional<std::string>("develop"));  // remembered

  sandbox.git(repo, {"remote", "set-url", "origin", (sandbox.base() / "gone.git").string()});
  Repository unknown = ok(open_repository(repo));
  auto refused = default_branch_of(unknown);
  ASSERT_FALSE(refused);
  // Unlike get_default_branch, there is no fallback to main: the call fails with a message kind
  // that tells the user how to set origin/HEAD.
  EXPECT_EQ(refused.error().kind, OpsError::Kind::message);
  EXPECT_EQ(refused.error().display(),
            "cannot tell origin's default branch: origin/HEAD is not set and origin did not say; set it with "
            "`git remote set-head origin --auto` (or `git remote set-head origin <branch>`)");
}

TEST(BranchOf, RefusesADetachedHead) {
  GitSandbox sandbox;
  // On a branch, branch_of returns its name; after detaching, the same call on a reopened
  // Repository fails.
  EXPECT_EQ(ok(branch_of(ok(open_repository(sandbox.repo())))), "main");
  sandbox.git(sandbox.repo(), {"checkout", "-q", "--detach"});
  auto refused = branch_of(ok(open_repository(sandbox.repo())));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "not on a branch");
}

TEST(HeadPosition, GivesTheCommitAndTheBranchEachWhenThereIsOne) {
  GitSandbox sandbox;
  const std::string repo = sandbox.repo();
  const std::string head = sandbox.git(repo, {"rev-parse", "HEAD"});
  const std::string lonely = (sandbox.base() / "lonely").string();
  sandbox.git(sandbox.base(), {"init", "-q", lonely});
  // Prints "-" for either absent part. An unborn branch has a branch but no commit; a detached
  // HEAD has a commit but no branch.
  const auto position = [](const std::string& worktree) {
    const HeadPosition found = ok(head_position(worktree));
    return found.commit.value_or("-") + " " + found.branch.value_or("-");
  };
  EXPECT_EQ(position(repo), head + " main");
  EXPECT_EQ(position(lonely), "- main");
  sandbox.git(repo, {"checkout", "-q", "--detach"});
  EXPECT_EQ(position(repo), head + " -");
}

// A sandbox whose main and branch theirs both changed README.md since `initial`, and a
// branch other that adds a file.
struct Diverged {
  // Declared first so that repo and initial, which read it in their initializers, see a built
  // sandbox; initial is main's commit before any branch moves.
  GitSandbox sandbox;
  std::string repo = sandbox.repo();
  std::string initial = sandbox.git(repo, {"rev-parse", "HEAD"});

  // other adds other.txt on top of initial, while theirs and main each change README.md from
  // initial. Merging, rebasing, picking or applying theirs onto main therefore stops in a
  // conflict.
  Diverged() {
    sandbox.git(repo, {"checkout", "-q", "-b", "other"});
    sandbox.commit(repo, "other", {{"other.txt", "o\n"}});
    sandbox.git(repo, {"checkout", "-q", "-b", "theirs", "main"});
    sandbox.commit(repo, "theirs", {{"README.md", "# theirs\n"}});
    sandbox.git(repo, {"checkout", "-q", "main"});
    sandbox.commit(repo, "ours", {{"README.md", "# ours\n"}});
  }
};

TEST(OperationInProgress, NamesWhatGitStoppedInTheMiddleOf) {
  const struct {
    std::string name;
    std::function<void(const Diverged&)> stop;
    std::optional<std::string> operation;
  } cases[] = {
      {"nothing", [](const Diverged&) {}, nullopt},
      {"merge",
       [](const Diverged& d) {
         EXPECT_FALSE(d.sandbox.try_git(d.repo, {"merge", "theirs"}));
       },
       "merge"},
      {"rebase",
       [](const Diverged& d) {
         d.sandbox.git(d.repo, {"checkout", "-q", "theirs"});
         // From theirs, rebasing onto main replays the README.md change onto main's own change and
         // stops.
         EXPECT_FALSE(d.sandbox.try_git(d.repo, {"rebase", "main"}));
       },
       "rebase"},
      {"rebase --apply",
       [](const Diverged& d) {
         d.sandbox.git(d.repo, {"checkout", "-q", "theirs"});
         // The apply backend keeps different state from the default one, yet it must also be named
         // "rebase".
         EXPECT_FALSE(d.sandbox.try_git(d.repo, {"rebase", "--apply", "main"}));
       },
       "rebase"},
      {"am",
       [](const Diverged& d) {
         const std::string patch = (d.sandbox.base() / "theirs.patch").string();
         testing::write_file(patch, d.sandbox.git(d.repo, {"format-patch", "-1", "theirs", "--stdout"}) + "\n");
         // Applies theirs' commit as a mailed patch on main, where README.md already differs, so
         // am is expected to stop.
         EXPECT_FALSE(d.sandbox.try_git(d.repo, {"am", patch}));
       },
       "am"},
      {"cherry-pick",
       [](const Diverged& d) {
         EXPECT_FALSE(d.sandbox.try_git(d.repo, {"cherry-pick", "theirs"}));
       },
       "cherry-pick"},
      // Resolved and committed, the first of two picks leaves only the sequencer's state.
      {"cherry-pick series",
       [](const Diverged& d) {
         // The first pick, theirs, conflicts. README.md is staged as it stands and committed,
         // leaving other still queued.
         EXPECT_FALSE(d.sandbox.try_git(d.repo, {"cherry-pick", "theirs", "other"}));
         d.sandbox.git(d.repo, {"add", "README.md"});
         d.sandbox.git(d.repo, {"commit", "-q", "--no-edit"});
       },
       "cherry-pick"},
      {"revert",
       [](const Diverged& d) {
         // The revert of the initial commit is expected to stop in the middle.
         EXPECT_FALSE(d.sandbox.try_git(d.repo, {"revert", "--no-edit", d.initial}));
       },
       "revert"},
      {"bisect",
       [](const Diverged& d) {
         // Starting a bisect is enough, with no conflict needed.
         d.sandbox.git(d.repo, {"bisect", "start"});
       },
       "bisect"},
  };
  for (const auto& [name, stop, operation] : cases) {
    Diverged diverged;
    stop(diverged);
    // The Repository overload and the directory overload must give the same answer.
    EXPECT_EQ(operation_in_progress(ok(open_repository(diverged.repo))), operation) << name;
    EXPECT_EQ(ok(operation_in_progress(diverged.repo)), operation) << name;
  }
}

TEST(OperationInProgress, IsReadFromTheWorktreesOwnGitFolder) {
  Diverged diverged;
  const std::string linked = (diverged.sandbox.base() / "app.linked").string();
  // The linked worktree starts on its own branch at main, so the merge of theirs conflicts there
  // just as it would in the main checkout.
  diverged.sandbox.git(diverged.repo, {"worktree", "add", "-q", "-b", "linked", linked, "main"});
  EXPECT_FALSE(diverged.sandbox.try_git(linked, {"merge", "theirs"}));
  // The merge is reported only for the worktree it happened in; the main checkout, sharing the
  // same common git folder, reports nothing.
  EXPECT_EQ(operation_in_progress(ok(open_repository(linked))), std::optional<std::string>("merge"));
  EXPECT_EQ(operation_in_progress(ok(open_repository(diverged.repo))), nullopt);
  EXPECT_EQ(ok(operation_in_progress(diverged.repo)), nullopt);
}

TEST(CheckAfterAgent, StopsWhenTheAgentLeftTheWorktreeOtherwiseThanAllowed) {
  const std::string stopped = "stopped after the agent writing the commit message: ";
  const std::string left_alone = "; nothing more was done";
  const struct {
    std::string name;
    std::function<void(const Diverged&)> act;
    AgentMayCommit may_commit;
    std::string error;  // "{head}" stands for HEAD after the agent; empty when it passes
  } cases[] = {
      {"nothing", [](const Diverged&) {}, AgentMayCommit::no, ""},
      {"committed, allowed",
       [](const Diverged& d) {
         d.sandbox.commit(d.repo, "agent", {{"a.txt", "a\n"}});
       },
       AgentMayCommit::yes, ""},
      {"committed",
       [](const Diverged& d) {
         d.sandbox.commit(d.repo, "agent", {{"a.txt", "a\n"}});
       },
       AgentMayCommit::no, stopped + "it committed on main (now at {head})" + left_alone},
      {"reset",
       [](const Diverged& d) {
         d.sandbox.git(d.repo, {"reset", "-q", "--hard", "HEAD~1"});
       },
       AgentMayCommit::yes, stopped + "it moved main (now at {head})" + left_alone},
      {"switched",
       [](const Diverged& d) {
         d.sandbox.git(d.repo, {"checkout", "-q", "other"});
       },
       AgentMayCommit::yes, stopped + "it switched the worktree from main to other" + left_alone},
      {"detached",
       [](const Diverged& d) {
         d.sandbox.git(d.repo, {"checkout", "-q", "--detach"});
       },
       AgentMayCommit::yes, stopped + "it switched the worktree from main to a detached HEAD" + left_alone},
      {"left a merge",
       [](const Diverged& d) {
         EXPECT_FALSE(d.sandbox.try_git(d.repo, {"merge", "theirs"}));
       },
       AgentMayCommit::yes, stopped + "it left a merge in progress" + left_alone},
  };
  for (const auto& [name, act, may_commit, error] : cases) {
    Diverged diverged;
    // Opened before the agent acts, so the Repository holds the branch and head that the check
    // compares against afterwards.
    Repository repo = ok(open_repository(diverged.repo));
    act(diverged);
    const std::string head = diverged.sandbox.git(diverged.repo, {"rev-parse", "HEAD"});
    auto checked = check_after_agent(repo, "agent writing the commit message", may_commit);
    std::string expected = error;
    // "{head}" is 6 characters and is replaced by the commit read after the agent acted.
    if (const std::size_t at = expected.find("{head}"); at != std::string::npos) expected.replace(at, 6, head);
    // An empty expected string means the check passes; otherwise its message must match exactly.
    EXPECT_EQ(checked ? "" : checked.error().display(), expected) << name;
    if (checked) {
      // On success the check updates the caller's Repository with the new head, so later steps
      // start from the agent's commits.
      EXPECT_EQ(repo.head, std::optional<std::string>(head)) << name;  // the agent's commits taken in
    }
  }
}

// --- workflow side ---

TEST(WorktreeDirFor, PlacesTheWorktreeBesideTheRootUnderASanitisedName) {
  // The folder is the root's last component plus a dot and the name, with '/' and '\' turned into
  // '-'. A trailing slash on the root is ignored, and "repo" stands in when the root has no usable
  // last component. For example, "/src/app" with "feat/a\b" gives "/src/app.feat-a-b".
  const struct {
    std::string root, name, expected;
  } cases[] = {
      {"/src/app", "feat/a\\b", "/src/app.feat-a-b"},
      {"/src/app/", "x", "/src/app.x"},
      {"/", "x", "/repo.x"},            // no final component
      {"/src/..", "x", "/src/repo.x"},  // a final component that is no name
  };
  for (const auto& [root, name, expected] : cases) EXPECT_EQ(worktree_dir_for(root, name), expected) << root;
}

TEST(WorktreeSuffix, ReadsTheNameOfAWorktreeNamedAfterItsMainCheckout) {
  const struct {
    std::string worktree, root;
    std::optional<std::string> suffix;
  } cases[] = {
      {"/src/app.feat-x", "/src/app", "feat-x"}, {"/src/app.a.b", "/src/app", "a.b"},
      {"/src/app", "/src/app", nullopt},                                              // the main checkout itself
      {"/src/app/", "/src/app", nullopt},                                             // spelt otherwise
      {"/src/other", "/src/app", nullopt},       {"/src/app.", "/src/app", nullopt},  // no name after the dot
      {"/src/application", "/src/app", nullopt},
  };
  // Only worktree and root are given, so these cases depend on nothing else in a Repository. The
  // suffix is whatever follows "root." and may itself hold dots ("a.b"); no suffix is read for the
  // root spelt with a slash, an empty tail, or a name that merely starts with "app".
  for (const auto& [worktree, root, suffix] : cases)
    EXPECT_EQ(worktree_suffix(Repository{.worktree = worktree, .root = root}), suffix) << worktree;

  Worktrees worktrees;
  // From real worktrees, the feat/x worktree reads "feat-x" and the main checkout has none.
  EXPECT_EQ(worktree_suffix(worktrees.open(worktrees.feature)), std::optional<std::string>("feat-x"));
  EXPECT_EQ(worktree_suffix(worktrees.open(worktrees.repo)), nullopt);
}

TEST(FindWorktree, FindsAWorktreeByBranchFolderOrNameBesideTheMainCheckoutButNeverByPath) {
  Worktrees worktrees;
  GitSandbox& sandbox = worktrees.sandbox;
  // A folder named topic holds branch elsewhere, while branch topic is checked out in
  // app.t: a branch name says exactly which work is meant.
  const std::string folder_topic = (sandbox.base() / "topic").string();
  const std::string branch_topic = (sandbox.base() / "app.t").string();
  // The folder called topic holds branch elsewhere, while branch topic lives in app.t, so the name
  // "topic" is ambiguous between a folder and a branch.
  sandbox.git(worktrees.repo, {"worktree", "add", "-q", "-b", "elsewhere", folder_topic, "main"});
  sandbox.git(worktrees.repo, {"worktree", "add", "-q", "-b", "topic", branch_topic, "main"});

  const Repository from_feature = worktrees.open(worktrees.feature);
  // find_worktree works from this list and the root alone; listing from a linked worktree still
  // gives every worktree.
  const std::vector<WorktreeEntry> listed = ok(list_worktrees(from_feature.worktree));
  const struct {
    std::string name, found;  // empty: not found
  } cases[] = {
      {"feat/x", real(worktrees.feature)},      // its branch
      {"app.feat-x", real(worktrees.feature)},  // its folder
      {"feat-x", real(worktrees.feature)},      // its name beside the main checkout
      {"app.detached", real(worktrees.detached)},
      {"detached", real(worktrees.detached)},
      {"main", real(worktrees.repo)},
      {"app", real(worktrees.repo)},
      {"topic", real(branch_topic)},
      {"elsewhere", real(folder_topic)},
      {"feat", ""},
      {worktrees.detached, ""},  // a path, however real
      {"../app.detached", ""},
      {"nope", ""},
  };
  for (const auto& [name, found] : cases) {
    auto result = find_worktree(listed, from_feature.root, name);
    // A name is tried as a branch, a folder name, or a suffix beside the main checkout; "topic"
    // finds the branch, not the folder. Paths, absolute or relative, never match, and a miss fails
    // with "worktree not found: " and the name.
    EXPECT_EQ(result ? *result : result.error().display(), found.empty() ? "worktree not found: " + name : found)
        << name;
  }
}

TEST(BranchExists, AsksForALocalBranchAndNeverFails) {
  GitSandbox sandbox;
  sandbox.git(sandbox.repo(), {"branch", "topic"});
  testing::TempDir outside;
  // Answers with a plain bool: a remote-tracking name is not a local branch, and outside a
  // repository the answer is false rather than an error.
  EXPECT_TRUE(branch_exists(sandbox.repo(), "topic"));
  EXPECT_FALSE(branch_exists(sandbox.repo(), "origin/main"));
  EXPECT_FALSE(branch_exists(outside.path().string(), "main"));
}

TEST(HasStagedChanges, IsTrueOnlyWhenTheIndexDiffersFromHead) {
  GitSandbox sandbox;
  testing::write_file(std::filesystem::path(sandbox.repo()) / "README.md", "changed\n");
  // A change in the working tree alone does not count; only once it is staged does the index
  // differ from HEAD.
  EXPECT_EQ(has_staged_changes(sandbox.repo()), false);
  sandbox.git(sandbox.repo(), {"add", "README.md"});
  EXPECT_EQ(has_staged_changes(sandbox.repo()), true);
}

TEST(BehindCount, CountsCommitsOfOriginsDefaultBranchThatHeadLacks) {
  GitSandbox sandbox;
  const std::string repo = sandbox.repo();
  // Just cloned, HEAD is level with origin/main, so nothing is behind.
  EXPECT_EQ(behind_count(ok(open_repository(repo)), "main"), 0);
  sandbox.commit(repo, "second", {{"b.txt", "b\n"}});
  sandbox.commit(repo, "third", {{"c.txt", "c\n"}});
  sandbox.git(repo, {"push", "-q"});
  sandbox.git(repo, {"checkout", "-q", "-b", "topic", "HEAD~2"});
  sandbox.commit(repo, "topic", {{"t.txt", "t\n"}});
  // origin/main has two commits that topic, started at HEAD~2, lacks; topic's own commit does not
  // change the count. For example, base plus second and third on origin gives 2.
  EXPECT_EQ(behind_count(ok(open_repository(repo)), "main"), 2);
  // A branch origin does not have counts as 0 rather than failing.
  EXPECT_EQ(behind_count(ok(open_repository(repo)), "nope"), 0);  // origin has no such branch
}

TEST(HasUnpushedCommits, ComparesHeadWithOriginsBranchOfTheSameName) {
  GitSandbox sandbox;
  const std::string repo = sandbox.repo();
  // Reopens the repository on each call, so every answer reflects the current HEAD and branch.
  const auto unpushed = [&] { return has_unpushed_commits(ok(open_repository(repo))); };
  EXPECT_EQ(unpushed(), false);
  sandbox.commit(repo, "local", {{"b.txt", "b\n"}});
  EXPECT_EQ(unpushed(), true);
  sandbox.git(repo, {"push", "-q"});
  EXPECT_EQ(unpushed(), false);
  // Made from origin/main, it tracks main: its commits are on no branch of its name.
  sandbox.git(repo, {"checkout", "-q", "--track", "-b", "from-main", "origin/main"});
  // from-main tracks origin/main, but origin has no from-main, so it counts as unpushed until
  // pushed under its own name.
  EXPECT_EQ(unpushed(), true);
  sandbox.git(repo, {"push", "-q", "origin", "from-main"});
  EXPECT_EQ(unpushed(), false);
  sandbox.git(repo, {"checkout", "-q", "--detach"});
  // A detached HEAD has no branch name to compare with, and counts as unpushed.
  EXPECT_EQ(unpushed(), true);
}

}  // namespace
}  // namespace vantorel::ops
