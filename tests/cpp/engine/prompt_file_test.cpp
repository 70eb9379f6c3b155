/*
 * Tests how PromptFiles decides which files a prompt may read. path_below and
 * passes_through_git_folder compare paths component by component. A PromptFiles is built on a root
 * and exclude patterns and is told of candidate paths with note. read then returns each file's
 * text, or a FileRefusal holding a kind and a reason. Noting paths before reading lets git be
 * asked about them together, and ignore_checks counts those questions.
 */
#include "engine/prompt/prompt_file.h"

#include <gtest/gtest.h>

#include "engine/prompt/diff_noise.h"
#include "support/git_sandbox.h"

namespace vantorel::engine {
namespace {

using Kind = FileRefusal::Kind;

TEST(PathBelow, IsRelativeComponentByComponent) {
  // Paths compare by whole components: /rx is not below /r though its string starts with /r, and
  // the root itself gives the empty path.
  EXPECT_EQ(path_below("/r/a/b.md", "/r"), "a/b.md");
  EXPECT_EQ(path_below("/r", "/r"), "");
  EXPECT_EQ(path_below("/rx/a.md", "/r"), std::nullopt);
  EXPECT_EQ(path_below("/a.md", "/r"), std::nullopt);
  EXPECT_TRUE(passes_through_git_folder(".git/config"));
  EXPECT_TRUE(passes_through_git_folder("sub/.git/config"));
  // .github and x.git only resemble .git; a path counts only when one of its whole components is
  // .git.
  EXPECT_FALSE(passes_through_git_folder(".github/pull_request_template.md"));
  EXPECT_FALSE(passes_through_git_folder("x.git/config"));
}

// Links committed in a repository, and where they lead: what the reader makes of each.
TEST(PromptFiles, FollowLinksOnlyToWhatTheRepositoryWouldShow) {
  testing::GitSandbox sandbox;
  const std::filesystem::path repo = sandbox.repo();
  // The committed .gitignore makes git ignore .env and the .vr folder.
  sandbox.commit(repo, "docs", {{".gitignore", ".env\n.vr/\n"}, {"docs/guide.md", "the guide\n"}});
  // The tool's own folder, ignored on purpose: its files are still read, its links judged
  // where they lead.
  testing::write_file(repo / ".vr" / "steps" / "own.md", "a personal step\n");
  std::filesystem::create_directories(repo / ".vr" / "messages");
  // This link is not committed; it sits inside the ignored .vr folder and still leads to .env.
  std::filesystem::create_symlink("../../.env", repo / ".vr" / "messages" / "commit.md");
  testing::write_file(repo / ".env", "TOKEN=secret\n");
  testing::write_file(repo / "private.md", "private\n");
  // The explicit length 6 keeps the NUL bytes that building from a C string would cut off.
  testing::write_file(repo / "utf16.md", std::string("\xff\xfe#\0 \0", 6));
  testing::write_file(sandbox.base() / "outside.md", "outside\n");
  const std::pair<const char*, const char*> links[] = {
      {"NOTES.md", ".env"},       {"scratch/x.md", "../private.md"}, {"commit.md", ".git/config"},
      {"up.md", "../outside.md"}, {"GUIDE.md", "docs/guide.md"},
  };
  for (const auto& [link, target] : links) {
    std::filesystem::create_directories((repo / link).parent_path());
    std::filesystem::create_symlink(target, repo / link);
  }
  // Only the links are committed; the files they lead to stay untracked or ignored, so committing
  // a link does not make its target readable.
  sandbox.git(repo, {"add", "NOTES.md", "scratch/x.md", "commit.md", "up.md", "GUIDE.md"});
  sandbox.git(repo, {"commit", "-q", "-m", "links"});

  // private.md is excluded by pattern, and scratch/x.md's link leads to it.
  PromptFiles files(repo, excluded_patterns({"private.md"}));
  // Each name is noted before any read, missing.md included, so the ignore question can cover them
  // together, as the count below checks.
  for (const char* name : {"NOTES.md", "scratch/x.md", "commit.md", "up.md", "GUIDE.md", "utf16.md", "missing.md"})
    files.note(repo / name);
  const struct {
    const char* name;
    std::optional<Kind> refused;
    std::string reason;  // or the text, when read
  } cases[] = {
      {"NOTES.md", Kind::ignored, "leads to .env, which git ignores"},
      {".env", Kind::ignored, "is ignored by git"},
      {"scratch/x.md", Kind::excluded, "leads to private.md, which is in the configuration's exclude list"},
      {"commit.md", Kind::git_folder, "leads into .git"},
      {"up.md", Kind::outside, "leads outside the repository"},
      {"utf16.md", Kind::not_text, "holds a NUL byte"},
      {"missing.md", Kind::missing, "does not exist"},
      {"docs", Kind::unreadable, "Is a directory (os error 21)"},
      {".vr/messages/commit.md", Kind::ignored, "leads to .env, which git ignores"},
      {"GUIDE.md", std::nullopt, "the guide\n"},
      {"docs/guide.md", std::nullopt, "the guide\n"},
      {".vr/steps/own.md", std::nullopt, "a personal step\n"},
  };
  for (const auto& c : cases) {
    auto text = files.read(repo / c.name);
    if (!c.refused) {
      // For readable cases the reason field holds the expected text, and a refusal shows up as the
      // word refused.
      EXPECT_EQ(text.value_or("refused"), c.reason) << c.name;
      continue;
    }
    ASSERT_FALSE(text) << c.name;
    EXPECT_EQ(text.error().kind, *c.refused) << c.name;
    EXPECT_EQ(text.error().reason, c.reason) << c.name;
  }
  // One question to git for all that was noted (.env with NOTES.md), one for the folder.
  EXPECT_EQ(files.ignore_checks(), 2);
  // A limit of 4 bytes is below the guide's ten, so the same file that read above is now refused
  // as too_large.
  auto limited = files.read(repo / "GUIDE.md", 4);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().kind, Kind::too_large);
}

TEST(PromptFiles, OutsideARepositoryTheTopLevelGitignoreDecides) {
  testing::TempDir dir;
  // Outside a repository, only this top-level .gitignore pattern makes a.local.md ignored.
  testing::write_file(dir / ".gitignore", "*.local.md\n");
  testing::write_file(dir / "a.local.md", "mine\n");
  testing::write_file(dir / "a.md", "shared\n");
  PromptFiles files(dir.path(), {});
  EXPECT_EQ(files.read(dir / "a.md").value_or("refused"), "shared\n");
  auto ignored = files.read(dir / "a.local.md");
  ASSERT_FALSE(ignored);
  EXPECT_EQ(ignored.error().kind, Kind::ignored);
}

}  // namespace
}  // namespace vantorel::engine
