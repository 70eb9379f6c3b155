/*
 * Tests how explicitly named files are chosen and read for a prompt. gather_explicit_files lists
 * the entries under a root with list_explicit_files and reads them through a PromptFiles built
 * with no extra patterns. The checks compare the paths returned, each of which must carry the
 * source "diff_files".
 */
#include "engine/prompt/docs.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantorel::engine {
namespace {

std::vector<DocFile> gather_explicit_files(const std::string& root, const std::vector<std::string>& entries) {
  PromptFiles files(root, {});
  return read_documents(list_explicit_files(root, entries), files);
}

std::vector<std::string> paths_of(const std::vector<DocFile>& docs) {
  std::vector<std::string> paths;
  for (const DocFile& doc : docs) {
    EXPECT_EQ(doc.source, "diff_files");
    paths.push_back(doc.path);
  }
  return paths;
}

// Of the fifteen entries, only three files survive. The rest are dropped as repeats (./x.md, the
// absolute path, ./././src/a.cpp), a lock file, the .vr config, a file with a NUL byte, a
// non-UTF-8 file, the gitignored build/ and debug.log, a missing file, or a file outside the root.
// keep.log survives through the negated ignore rule. src/a.cpp appears once although three entries
// name it, and results follow the order in which each file first appears.
TEST(ExplicitFiles, KeepOnlyReadableTextThatIsNotLockedIgnoredOrRepeated) {
  testing::TempDir dir;
  const std::string root = dir.path().string();
  testing::write_file(dir / ".gitignore", "build/\n*.log\n!keep.log\n");
  testing::write_file(dir / "x.md", "x");
  testing::write_file(dir / "package-lock.json", "{}");
  testing::write_file(dir / ".vr/config.yaml", "a: 1");
  testing::write_file(dir / "binary.dat", std::string("a\0b", 3));
  testing::write_file(dir / "latin.txt", "caf\xE9");
  testing::write_file(dir / "build/out.txt", "built");
  testing::write_file(dir / "debug.log", "log");
  testing::write_file(dir / "keep.log", "kept");
  testing::write_file(dir / "src/a.cpp", "int a;");
  testing::TempDir outside;
  testing::write_file(outside / "debug.log", "outside the repository: never read");

  const std::vector<std::string> entries = {"x.md",
                                            "./x.md",
                                            "package-lock.json",
                                            ".vr/config.yaml",
                                            "binary.dat",
                                            "latin.txt",
                                            "build/out.txt",
                                            "debug.log",
                                            "keep.log",
                                            "src",
                                            "src/*.cpp",
                                            "missing.md",
                                            root + "/src/a.cpp",
                                            (outside / "debug.log").string(),
                                            "./././src/a.cpp"};
  EXPECT_EQ(paths_of(gather_explicit_files(root, entries)),
            (std::vector<std::string>{"x.md", "keep.log", "src/a.cpp"}));
}

// ./notes.md resolves to notes.md, and its content is read.
TEST(ExplicitFiles, ALeadingDotSlashIsDroppedOnlyWhenThatIsWhatExists) {
  testing::TempDir dir;
  testing::write_file(dir / "notes.md", "n");
  const auto docs = gather_explicit_files(dir.path().string(), {"./notes.md"});
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].content, "n");
}

}  // namespace
}  // namespace vantorel::engine
