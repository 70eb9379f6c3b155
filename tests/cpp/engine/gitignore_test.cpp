#include "engine/prompt/gitignore.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantorel::engine {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// One .gitignore text and the paths to ask about; a trailing '/' marks a directory.
struct OracleCase {
  std::string gitignore;
  std::vector<std::string> paths;
};

const std::string bom = "\xEF\xBB\xBF";

const std::vector<OracleCase> oracle_cases = {
    // Names without a slash match the last component at any depth.
    {"debug.log\n", {"debug.log", "logs/debug.log", "a/b/debug.log", "debug.log.txt", "xdebug.log", "debug.log/"}},
    {"node_modules\n", {"node_modules/x.js", "a/node_modules/b/c.js", "node_modules_x/y"}},
    // A slash at the start or in the middle anchors at the root.
    {"/root.txt\n", {"root.txt", "a/root.txt"}},
    {"doc/frotz\n", {"doc/frotz", "doc/frotz/", "doc/frotz/x", "a/doc/frotz", "doc/frotz2"}},
    {"/hello.*\n", {"hello.txt", "hello.c", "a/hello.java"}},
    {"a\\/b\n", {"a/b", "x/a/b"}},
    {"//foo\n", {"foo", "a/foo"}},
    // A trailing slash: directories only, and everything below them.
    {"build/\n", {"build", "build/", "a/build/", "a/build", "build/out.o", "a/build/x/y.o"}},
    {"doc/frotz/\n", {"doc/frotz/", "doc/frotz", "a/doc/frotz/", "doc/frotz/x"}},
    {"foo/*\n", {"foo/test.json", "foo/bar/", "foo/bar/hello.c", "foo/"}},
    {"/\n", {"a", "a/"}},
    // Negation and the last matching rule.
    {"*.log\n!keep.log\n", {"a.log", "keep.log", "d/keep.log", "d/x.log"}},
    {"foo\n!foo\nfoo\n", {"foo", "a/foo"}},
    {"!x\n", {"x"}},
    {"a\n!\n", {"a", "!"}},
    {"dir\n!dir/\n", {"dir", "dir/", "dir/x"}},
    // Nothing below an excluded directory can be re-included.
    {"dir/\n!dir/keep.txt\n", {"dir/keep.txt", "dir/x"}},
    {"dir/*\n!dir/keep.txt\n", {"dir/keep.txt", "dir/other.txt", "dir/"}},
    {"*\n!important\n", {"important", "a/important", "other"}},
    {"*\n!*/\n!*.c\n", {"a.c", "a.h", "src/a.c", "src/a.h", "src/"}},
    {"/*\n!/foo\n/foo/*\n!/foo/bar\n", {"foo/bar/x", "foo/baz", "other", "foo/", "foo/bar/"}},
    // '*' and '?' never cross a separator.
    {"*.o\n", {"a.o", "src/a.o", "a.o/", "ao", ".o"}},
    {"src/*.c\n", {"src/a.c", "src/x/a.c", "a/src/a.c"}},
    {"a?c\n", {"abc", "ac", "abbc", "x/abc"}},
    {"x/a?c\n", {"x/abc", "x/a/c"}},
    // Bracket expressions.
    {"[abc]x\n", {"ax", "cx", "dx", "[x"}},
    {"[!a]x\n", {"ax", "bx", "!x"}},
    {"[^a]x\n", {"ax", "bx", "^x"}},
    {"[a-c]x\n", {"ax", "bx", "dx", "-x"}},
    {"[]a]x\n", {"]x", "ax", "bx"}},
    {"[!]a]x\n", {"]x", "ax", "bx"}},
    {"[a-]x\n", {"ax", "-x", "bx"}},
    {"[-a]x\n", {"-x", "ax", "bx"}},
    {"[]-a]x\n", {"]x", "^x", "ax", "-x", "bx"}},
    {"[a-c-e]x\n", {"bx", "-x", "dx", "ex"}},
    {"[\\]]x\n", {"]x", "\\x"}},
    {"[a\\-c]x\n", {"ax", "-x", "bx", "cx"}},
    {"[\\a-c]x\n", {"bx", "\\x"}},
    {"a[/]b\n", {"a/b", "a[/]b"}},
    {"x[!/]y\n", {"x/y", "xay", "sub/xay"}},
    // POSIX classes, as git defines them (ASCII only; [:space:] without \v and \f).
    {"[[:digit:]]x\n", {"1x", "ax", ":x"}},
    {"[[:upper:][:digit:]]\n", {"A", "1", "a"}},
    {"x[[:space:]]\n", {"x ", "x\t", "x\r", "x\n", "x\v", "x\f", "xa"}},
    {"x[[:punct:]]\n", {"x!", "x~", "x_", "xa"}},
    {"x[[:alpha:]]\n", {"xa", "xZ", "x\xE9", "x1"}},
    {"x[[:xdigit:]]\n", {"xf", "xF", "xg"}},
    {"x[[:cntrl:]]\n", {"x\x01", "x\x7F", "x "}},
    {"x[[:print:]]\n", {"x ", "x~", "x\x7F"}},
    {"[[:digit:]-z]x\n", {"1x", "-x", "zx", "bx"}},
    {"[:digit:]x\n", {"dx", ":x", "1x"}},
    {"[[:digit]]x\n", {"d]x", "[]x", ":]x", "dx"}},
    {"[[:]x\n", {"[x", ":x", "]x"}},
    {"[[::]]x\n", {":]x", ":x"}},
    {"[[:foo:]]x\n", {"fx", ":x"}},
    // An unclosed '[' never matches.
    {"a[b\n", {"a[b", "ab"}},
    {"[\n", {"["}},
    {"[[:alpha:]\n", {"a", "["}},
    {"x/[a\n", {"x/[a", "x/a"}},
    // Escapes.
    {"\\#hash\n", {"#hash", "hash"}},
    {"\\!bang\n", {"!bang", "bang"}},
    {"\\!\n", {"!", "a"}},
    {"a\\*b\n", {"a*b", "axb"}},
    {"\\[x]\n", {"[x]", "x"}},
    {"foo\\\n", {"foo", "foo\\"}},
    {"\\\n", {"\\", "a"}},
    // Trailing spaces go unless escaped; leading spaces and tabs stay.
    {"trail   \n", {"trail", "trail "}},
    {"trail\\ \n", {"trail", "trail ", "trail  "}},
    {"two\\\\ \n", {"two\\", "two\\ ", "two "}},
    {" \\ \n", {" ", "  "}},
    {"  lead\n", {"  lead", "lead"}},
    {"tab\t\n", {"tab", "tab\t"}},
    // Comments and blank lines.
    {"# comment\n\n   \nfoo\n#bar\n", {"foo", "# comment", "#bar", "bar"}},
    {"  #not-a-comment\n", {"  #not-a-comment", "#not-a-comment"}},
    // CRLF line endings: one carriage return is dropped from every line, the last included.
    {"foo\r\nbar \r\n", {"foo", "foo\r", "bar", "bar "}},
    {"foo\r\r\n", {"foo", "foo\r"}},
    {"end\r", {"end", "end\r"}},
    {"a\rb\n", {"a\rb", "ab"}},
    {"\r\nx\r\n", {"x", "\r"}},
    {"esc\\ \r\n", {"esc", "esc "}},
    // A byte order mark is skipped at the start of the file only.
    {bom + "foo\n", {"foo", bom + "foo"}},
    {bom + "#c\n", {"#c"}},
    {"x\n" + bom + "foo\n", {"foo", bom + "foo"}},
    // "**" as a whole component.
    {"**/foo\n", {"foo", "a/foo", "a/b/foo", "xfoo", "foo/x"}},
    {"**/foo/bar\n", {"foo/bar", "x/foo/bar", "x/y/foo/bar", "foo/x/bar", "xfoo/bar"}},
    {"a/**/b\n", {"a/b", "a/x/b", "a/x/y/b", "a/xb", "x/a/b"}},
    {"a/**/**/b\n", {"a/b", "a/x/b", "a/x/y/b"}},
    {"a/***/b\n", {"a/b", "a/x/y/b", "a/xb"}},
    {"abc/**\n", {"abc/", "abc", "abc/x", "abc/x/y", "abc/x/", "x/abc/y"}},
    {"abc/**/\n", {"abc/", "abc/x", "abc/x/"}},
    {"**\n", {"a", "a/b", "x/"}},
    {"/**\n", {"a", "a/b"}},
    {"**/\n", {"a", "a/b", "x/", "x/y/"}},
    {"a/**\\/b\n", {"a/b", "a/x/b", "a/x/y/b"}},
    // Other runs of asterisks act as one '*'...
    {"a**b\n", {"ab", "axb", "x/ab", "a/b", "ax/yb"}},
    {"a/**b\n", {"a/b", "a/xb", "a/x/b", "a/x/yb"}},
    {"x/a**b\n", {"x/ab", "x/a/b", "x/ax/yb"}},
    // ...except that git compares the literal text before the first wildcard on its own,
    // so "**/" right after it still spans directories.
    {"a**/b\n", {"a/b", "ax/b", "ax/y/b", "b"}},
    // Bytes, not characters: '?' is one byte of a UTF-8 name.
    {"x?\n", {"x\xC3\xA9", "x\xE9"}},
    {"x??\n", {"x\xC3\xA9"}},
};

std::string shell_quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The exit status of `command` run by the shell, or nothing when it did not exit.
std::optional<int> exit_status(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

// git's answer: check-ignore exits 0 when the path is ignored, 1 when it is not, and
// anything else is a failure of the test itself. The "./" keeps a name such as ":x"
// from being read as pathspec magic.
std::optional<bool> git_says_ignored(const fs::path& repository, std::string_view path) {
  const auto status = exit_status("git -C " + shell_quoted(repository.string()) + " check-ignore --no-index -q -- " +
                                  shell_quoted("./" + std::string(path)));
  if (status == 0) return true;
  if (status == 1) return false;
  return std::nullopt;
}

// Creates `path` (a directory when it ends with '/') so that git sees what it is, and
// gives back its first component, which removes it again.
fs::path create_on_disk(const fs::path& repository, std::string_view path) {
  if (path.ends_with('/'))
    fs::create_directories(repository / path.substr(0, path.size() - 1));
  else
    write_file(repository / path, "");
  return repository / path.substr(0, path.find('/'));
}

TEST(Gitignore, AgreesWithGitCheckIgnore) {
  TempDir dir;
  // Only the .gitignore under test may count: no user or system configuration, no
  // global excludes file, no repository inherited from the environment.
  ScopedEnv global_config("GIT_CONFIG_GLOBAL", "/dev/null");
  ScopedEnv system_config("GIT_CONFIG_NOSYSTEM", "1");
  ScopedEnv xdg_config("XDG_CONFIG_HOME", (dir / "config").c_str());
  ScopedEnv git_dir("GIT_DIR", nullptr);
  ScopedEnv work_tree("GIT_WORK_TREE", nullptr);

  int compared = 0;
  for (std::size_t index = 0; index < oracle_cases.size(); ++index) {
    const OracleCase& oracle_case = oracle_cases[index];
    const fs::path repository = dir / ("repo" + std::to_string(index));
    fs::create_directories(repository);
    ASSERT_EQ(exit_status("git init -q " + shell_quoted(repository.string()) + " >/dev/null 2>&1"), 0)
        << "git init failed";
    write_file(repository / ".gitignore", oracle_case.gitignore);
    const GitignoreMatcher matcher = GitignoreMatcher::from_file(repository / ".gitignore");

    for (const std::string& path : oracle_case.paths) {
      const bool is_directory = path.ends_with('/');
      const std::string relative = is_directory ? path.substr(0, path.size() - 1) : path;
      const fs::path created = create_on_disk(repository, path);
      const auto git_answer = git_says_ignored(repository, relative);
      fs::remove_all(created);
      ASSERT_TRUE(git_answer) << "git check-ignore failed for " << ::testing::PrintToString(path);
      EXPECT_EQ(matcher.is_ignored(relative, is_directory), *git_answer)
          << ".gitignore " << ::testing::PrintToString(oracle_case.gitignore) << ", path "
          << ::testing::PrintToString(path);
      ++compared;
    }
  }
  std::printf("compared %d paths with git\n", compared);
}

TEST(Gitignore, MissingFileIgnoresNothing) {
  TempDir dir;
  const GitignoreMatcher matcher = GitignoreMatcher::from_file(dir / ".gitignore");
  EXPECT_FALSE(matcher.is_ignored("a", false));
  EXPECT_FALSE(matcher.is_ignored("a/b", true));
  EXPECT_FALSE(GitignoreMatcher::from_file(dir.path()).is_ignored("a", false));  // a directory cannot be read
}

TEST(Gitignore, EmptyPathIsNeverIgnored) { EXPECT_FALSE(GitignoreMatcher::parse("*\n").is_ignored("", true)); }

TEST(Gitignore, PathologicalPatternOnLongNameAnswers) {
  const std::string long_name(10000, 'a');
  struct Case {
    std::string pattern;
    std::string path;
    bool ignored;
  };
  const Case cases[] = {
      {"*a*a*a*a*a*a*a*a*b", long_name, false},
      {"*a*a*a*a*a*a*a*a*b", long_name + "b", true},
      {"/**/a**a**a**a**a**b", "x/" + long_name, false},
      {"**/*a*a*a*a*?*[a]*b/", "x/" + long_name + "b", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GitignoreMatcher::parse(c.pattern).is_ignored(c.path, true), c.ignored) << c.pattern;
}

}  // namespace
}  // namespace vantorel::engine
