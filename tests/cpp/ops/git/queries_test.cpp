#include "ops/git/queries.h"

#include <map>

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/git_sandbox.h"

namespace vantorel::ops {
namespace {

using std::nullopt;
using testing::GitSandbox;
using testing::ok;

// The path as git reports it: absolute, with symbolic links resolved.
std::string real(const std::filesystem::path& path) { return std::filesystem::canonical(path).string(); }

// The sandbox's repository with two linked worktrees beside it: app.feat-x on branch feat/x,
// which tracks origin/feature/parent-x, and app.detached on a detached HEAD.
struct Worktrees {
  GitSandbox sandbox;
  std::string feature = (sandbox.base() / "app.feat-x").string();
  std::string detached = (sandbox.base() / "app.detached").string();

  Worktrees() {
    sandbox.git(sandbox.repo(), {"push", "-q", "origin", "main:feature/parent-x"});
    sandbox.git(sandbox.repo(), {"fetch", "-q", "origin"});
    sandbox.git(sandbox.repo(),
                {"worktree", "add", "-q", "--track", "-b", "feat/x", feature, "origin/feature/parent-x"});
    sandbox.git(sandbox.repo(), {"worktree", "add", "-q", "--detach", detached, "HEAD"});
  }
};

TEST(CurrentBranch, NamesTheBranchAndIsAbsentWhenDetached) {
  GitSandbox sandbox;
  EXPECT_EQ(ok(current_branch(sandbox.repo())), std::optional<std::string>("main"));
  sandbox.git(sandbox.repo(), {"checkout", "-q", "--detach"});
  EXPECT_EQ(ok(current_branch(sandbox.repo())), std::optional<std::string>());
}

TEST(MainCheckoutRoot, IsTheMainCheckoutFromItAndFromALinkedWorktree) {
  Worktrees worktrees;
  EXPECT_EQ(main_checkout_root(worktrees.sandbox.repo()), real(worktrees.sandbox.repo()));
  EXPECT_EQ(main_checkout_root(worktrees.feature), real(worktrees.sandbox.repo()));
}

TEST(MainCheckoutRoot, FailsOutsideARepository) {
  testing::TempDir dir;
  auto root = main_checkout_root(dir.path().string());
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().display(), "git command failed: git rev-parse --git-common-dir");
  EXPECT_FALSE(root.error().stderr_text.empty());
}

TEST(ListWorktrees, ReportsGitsOrderWithBranchesAndParents) {
  Worktrees worktrees;
  auto listed = list_worktrees(worktrees.sandbox.repo());
  ASSERT_TRUE(listed) << listed.error().display();

  // git's own order, from its porcelain listing.
  std::vector<std::string> order;
  const std::string porcelain = worktrees.sandbox.git(worktrees.sandbox.repo(), {"worktree", "list", "--porcelain"});
  for (std::string_view line : split_lines(porcelain))
    if (line.starts_with("worktree ")) order.emplace_back(line.substr(9));
  ASSERT_EQ(order.size(), listed->size());

  const std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> expected = {
      {real(worktrees.sandbox.repo()), {"main", nullopt}},  // tracks origin/main: the default branch
      {real(worktrees.feature), {"feat/x", "parent-x"}},
      {real(worktrees.detached), {nullopt, nullopt}},
  };
  for (std::size_t i = 0; i < order.size(); ++i) {
    const WorktreeEntry& entry = (*listed)[i];
    EXPECT_EQ(entry.path, order[i]);
    ASSERT_TRUE(expected.contains(entry.path)) << entry.path;
    EXPECT_EQ(entry.branch, expected.at(entry.path).first) << entry.path;
    EXPECT_EQ(entry.parent, expected.at(entry.path).second) << entry.path;
  }
}

TEST(WorktreeDirFor, PlacesTheWorktreeBesideTheRootUnderASanitisedName) {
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
  Worktrees worktrees;
  const std::string elsewhere = (worktrees.sandbox.base() / "other").string();
  worktrees.sandbox.git(worktrees.sandbox.repo(), {"worktree", "add", "-q", "-b", "other", elsewhere});
  testing::TempDir outside;
  EXPECT_EQ(worktree_suffix(worktrees.feature), std::optional<std::string>("feat-x"));
  EXPECT_EQ(worktree_suffix(worktrees.sandbox.repo()), nullopt);
  EXPECT_EQ(worktree_suffix(elsewhere), nullopt);
  EXPECT_EQ(worktree_suffix(outside.path().string()), nullopt);
}

TEST(ResolveWorktree, FindsAPathOrANameBesideTheMainCheckout) {
  Worktrees worktrees;
  const std::string repo = worktrees.sandbox.repo();
  const std::string root = real(repo);
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(resolve_worktree(repo, nullopt), (Pair{repo, root}));
  EXPECT_EQ(resolve_worktree(repo, worktrees.detached), (Pair{worktrees.detached, root}));
  EXPECT_EQ(resolve_worktree(repo, "feat/x"), (Pair{root + ".feat-x", root}));

  auto missing = resolve_worktree(repo, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "worktree not found: nope");

  testing::TempDir outside;  // no repository: the root is the path given
  const std::string plain = outside.path().string();
  EXPECT_EQ(resolve_worktree(plain, nullopt), (Pair{plain, plain}));
}

TEST(WorktreeForBranch, FindsTheWorktreeWithTheBranchCheckedOut) {
  Worktrees worktrees;
  const std::string root = real(worktrees.sandbox.repo());
  EXPECT_EQ(ok(worktree_for_branch(root, "feat/x")), std::optional<std::string>(real(worktrees.feature)));
  EXPECT_EQ(ok(worktree_for_branch(root, "feat")), std::optional<std::string>());

  testing::TempDir outside;
  auto failed = worktree_for_branch(outside.path().string(), "main");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "git error: git command failed: git worktree list --porcelain");
}

TEST(BranchExists, AsksForALocalBranchAndNeverFails) {
  GitSandbox sandbox;
  sandbox.git(sandbox.repo(), {"branch", "topic"});
  testing::TempDir outside;
  EXPECT_TRUE(branch_exists(sandbox.repo(), "topic"));
  EXPECT_FALSE(branch_exists(sandbox.repo(), "origin/main"));
  EXPECT_FALSE(branch_exists(outside.path().string(), "main"));
}

TEST(HasStagedChanges, IsTrueOnlyWhenTheIndexDiffersFromHead) {
  GitSandbox sandbox;
  testing::write_file(std::filesystem::path(sandbox.repo()) / "README.md", "changed\n");
  EXPECT_EQ(has_staged_changes(sandbox.repo()), false);
  sandbox.git(sandbox.repo(), {"add", "README.md"});
  EXPECT_EQ(has_staged_changes(sandbox.repo()), true);
}

TEST(BehindCount, CountsCommitsOfOriginsDefaultBranchThatHeadLacks) {
  GitSandbox sandbox;
  EXPECT_EQ(behind_count(sandbox.repo()), 0);
  sandbox.commit(sandbox.repo(), "second", {{"b.txt", "b\n"}});
  sandbox.git(sandbox.repo(), {"push", "-q"});
  sandbox.git(sandbox.repo(), {"reset", "-q", "--hard", "HEAD~1"});
  EXPECT_EQ(behind_count(sandbox.repo()), 1);
}

TEST(BehindCount, IsZeroWhenOriginHasNoSuchBranch) {
  GitSandbox sandbox;
  const std::string lonely = (sandbox.base() / "lonely").string();
  sandbox.git(sandbox.base(), {"init", "-q", lonely});
  sandbox.commit(lonely, "initial", {{"a.txt", "a\n"}});
  EXPECT_EQ(behind_count(lonely), 0);
}

TEST(HasUnpushedCommits, ComparesHeadWithItsUpstream) {
  GitSandbox sandbox;
  sandbox.git(sandbox.repo(), {"checkout", "-q", "-b", "topic"});
  EXPECT_EQ(has_unpushed_commits(sandbox.repo()), true);  // no upstream at all
  sandbox.git(sandbox.repo(), {"checkout", "-q", "main"});
  EXPECT_EQ(has_unpushed_commits(sandbox.repo()), false);
  sandbox.commit(sandbox.repo(), "local", {{"b.txt", "b\n"}});
  EXPECT_EQ(has_unpushed_commits(sandbox.repo()), true);
}

}  // namespace
}  // namespace vantorel::ops
