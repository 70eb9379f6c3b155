/*
 * Tests the helpers that keep noisy files out of a diff before it enters a prompt.
 * excluded_patterns joins lock-file names to the configured patterns, and ExcludedPaths matches
 * paths against them. diff_pathspecs turns the patterns into git exclude pathspecs.
 * unquote_c_style and paths_of_file_header recover real file names from git's section headers, and
 * without_excluded_files uses them to drop whole sections. fit_diff trims a diff to a token
 * budget.
 */
#include "engine/prompt/diff_noise.h"

#include <gtest/gtest.h>

#include "engine/prompt/tokenizer.h"

namespace vantorel::engine {
namespace {

const std::vector<std::string> patterns = excluded_patterns({"dist/", "*.min.js", "docs/generated/api.md"});

// "dist/" matches a directory named exactly dist at any depth, so distant/x is kept. A pattern
// with an inner slash, like docs/generated/api.md, matches only from the root. Lock-file names
// match at any depth.
TEST(Excluded, LockFilesAndTheConfigurationsPatternsAtTheirDepths) {
  const std::pair<std::string, bool> cases[] = {
      {"package-lock.json", true},
      {"web/package-lock.json", true},
      {"Cargo.lock", true},
      {"go.sum", true},
      {"dist/app.js", true},
      {"web/dist/app.js", true},
      {"lib/app.min.js", true},
      {"docs/generated/api.md", true},
      {"other/docs/generated/api.md", false},
      {"src/package.json", false},
      {"distant/x", false},
      {"src/main.cpp", false},
  };
  const ExcludedPaths excluded(patterns);
  for (const auto& [path, expected] : cases) EXPECT_EQ(excluded.contains(path), expected) << path;
}

TEST(DiffPathspecs, ExcludeEachPatternAndWhatItHolds) {
  const std::vector<std::string> pathspecs = diff_pathspecs({"yarn.lock", "build/x.js"});
  EXPECT_EQ(pathspecs, (std::vector<std::string>{".", ":(exclude,glob)**/yarn.lock", ":(exclude,glob)**/yarn.lock/**",
                                                 ":(exclude,glob)build/x.js", ":(exclude,glob)build/x.js/**"}));
}

TEST(WithoutExcludedFiles, DropsTheirSectionsWhole) {
  const std::string diff =
      "diff --git a/src/a.cpp b/src/a.cpp\n--- a/src/a.cpp\n+++ b/src/a.cpp\n@@ -1 +1 @@\n-x\n+y\n"
      "diff --git a/package-lock.json b/package-lock.json\n--- a/package-lock.json\n+++ b/package-lock.json\n"
      "@@ -1 +1 @@\n-1\n+2\n";
  EXPECT_EQ(without_excluded_files(diff, patterns),
            "diff --git a/src/a.cpp b/src/a.cpp\n--- a/src/a.cpp\n+++ b/src/a.cpp\n@@ -1 +1 @@\n-x\n+y\n");
}

TEST(UnquoteCStyle, ReadsGitsQuotedNames) {
  // The result pairs the unquoted bytes with the number of input characters consumed, counting
  // both quotes and nothing after the closing one; the second case consumes 19 of its characters.
  // An octal escape needs exactly three octal digits, so \9 and \30 fail. Unclosed or unquoted
  // text also fails.
  const std::pair<std::string, std::optional<std::pair<std::string, std::size_t>>> cases[] = {
      {R"("caf\303\251.txt")", std::pair{std::string("caf\xc3\xa9.txt"), std::size_t{17}}},
      {R"("a\tb \"q\" \\.txt" rest)", std::pair{std::string("a\tb \"q\" \\.txt"), std::size_t{19}}},
      {R"("new\nline")", std::pair{std::string("new\nline"), std::size_t{11}}},
      {R"("unclosed)", std::nullopt},
      {R"("bad\9")", std::nullopt},
      {R"("short\30")", std::nullopt},
      {"plain", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(unquote_c_style(text), expected) << text;
}

TEST(PathsOfFileHeader, AreTheRealPathsWhateverGitQuotedOrSpaced) {
  // Rename lines give both the old and the new path. A name containing " b/" is still found when
  // both halves agree, as in "sp b/x". A header whose names cannot be split, such as "a/a b/b c",
  // yields no paths.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"diff --git a/src/a.cpp b/src/a.cpp\nindex 1..2 100644\n--- a/src/a.cpp\n+++ b/src/a.cpp\n", {"src/a.cpp"}},
      {"diff --git \"a/caf\\303\\251.txt\" \"b/caf\\303\\251.txt\"\n", {"caf\xc3\xa9.txt"}},
      {"diff --git a/caf\xc3\xa9.txt b/caf\xc3\xa9.txt\n", {"caf\xc3\xa9.txt"}},
      {"diff --git \"a/ta\\tb.txt\" \"b/ta\\tb.txt\"\nnew file mode 100644\n", {"ta\tb.txt"}},
      {"diff --git a/sp b/x b/sp b/x\n--- /dev/null\n+++ b/sp b/x\t\n", {"sp b/x"}},
      {"diff --git a/old b/new\nsimilarity index 90%\nrename from old\nrename to new\n", {"old", "new"}},
      {"diff --git a/x \"b/y\\tz\"\nrename from x\nrename to \"y\\tz\"\n", {"x", "y\tz"}},
      {"diff --git a/gone.bin b/gone.bin\ndeleted file mode 100644\nBinary files a/gone.bin and /dev/null differ\n",
       {"gone.bin"}},
      {"diff --git a/a b/b c\n", {}},
      {"diff --git x\n", {}},
      {"diff --git \n", {}},
      {"diff --git  \n", {}},  // one blank: no room for two names
      {"diff --git    \n", {}},
      {"diff --git \"a/x\" \"b/\n", {}},
  };
  for (const auto& [header, paths] : cases) EXPECT_EQ(paths_of_file_header(header), paths) << header;
}

// Every excluded section is recognised by its unquoted path, including the rename, whose old path
// alone matches "/secret/".
TEST(WithoutExcludedFiles, MatchesRealPathsNotWhatGitShows) {
  const std::string kept = "diff --git a/src/a.cpp b/src/a.cpp\n@@ -1 +1 @@\n-x\n+y\n";
  const std::string diff =
      kept +
      "diff --git \"a/secret/caf\\303\\251.txt\" \"b/secret/caf\\303\\251.txt\"\n@@ -1 +1 @@\n-a\n+b\n"
      "diff --git \"a/secret/t\\tb\" \"b/secret/t\\tb\"\n@@ -1 +1 @@\n-a\n+b\n"
      "diff --git a/secret/sp b/x b/secret/sp b/x\n@@ -1 +1 @@\n-a\n+b\n"
      "diff --git a/secret/old b/public/new\nrename from secret/old\nrename to public/new\n";
  EXPECT_EQ(without_excluded_files(diff, excluded_patterns({"/secret/"})), kept);
}

// Each file gets one hunk of 100, 200 or 300 added lines plus a one-line change, hence stats of
// +101 -1 through +301 -1. At 60% of the diff's tokens, the output starts with a note and keeps
// every stat line. It also keeps f2's largest hunk but drops f1's large one.
TEST(FitDiff, KeepsEveryStatLineAndTheLargestHunksThatFit) {
  std::string diff;
  for (int file = 0; file < 3; ++file) {
    const std::string name = "f" + std::to_string(file);
    diff += "diff --git a/" + name + " b/" + name + "\n@@ -1 +1 @@\n";
    for (int line = 0; line < 100 * (file + 1); ++line) diff += "+some text on a line\n";
    diff += "@@ -50 +50 @@\n-small\n+change\n";
  }
  EXPECT_EQ(fit_diff(diff, 1000000), diff);  // within its budget: whole
  const std::uint64_t budget = count_tokens(diff) * 6 / 10;
  const std::string fitted = fit_diff(diff, budget);
  EXPECT_LE(count_tokens(fitted), budget);
  EXPECT_TRUE(fitted.starts_with("[diff cut to fit: "));
  for (const char* stat : {" f0 | +101 -1\n", " f1 | +201 -1\n", " f2 | +301 -1\n"})
    EXPECT_NE(fitted.find(stat), std::string::npos) << stat;
  EXPECT_NE(fitted.find("diff --git a/f2 b/f2\n@@ -1 +1 @@"), std::string::npos);  // the largest hunk
  EXPECT_EQ(fitted.find("diff --git a/f1 b/f1\n@@ -1 +1 @@"), std::string::npos);
}

}  // namespace
}  // namespace vantorel::engine
