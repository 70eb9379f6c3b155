#include "engine/agent/output_lines.h"

#include <gtest/gtest.h>

#include "engine/agent/output_limit.h"

namespace vantorel::engine {
namespace {

// Everything the splitter makes ready for `reads` (each one read), then at end of file.
std::vector<std::string> split(const std::vector<std::string>& reads, std::size_t piece_size = long_line_piece) {
  LineSplitter splitter(piece_size);
  std::vector<std::string> ready;
  for (const std::string& bytes : reads) {
    std::string text = "kept:";  // what is ready is appended
    splitter.take(bytes, text);
    if (text != "kept:") ready.push_back(text.substr(5));
  }
  std::string text;
  splitter.finish(text);
  if (!text.empty()) ready.push_back(text);
  return ready;
}

using Texts = std::vector<std::string>;

TEST(LineSplitter, SendsTheLinesOfEachReadTogether) {
  EXPECT_EQ(split({"one\ntwo\nthr", "ee\n"}), (Texts{"one\ntwo\n", "three\n"}));
  EXPECT_EQ(split({"no newline at the end"}), (Texts{"no newline at the end\n"}));
  EXPECT_EQ(split({""}), Texts{});
  EXPECT_EQ(split({"\n\n"}), (Texts{"\n\n"}));
}

TEST(LineSplitter, DropsTheCarriageReturnOfEveryLineEndEvenAcrossReads) {
  EXPECT_EQ(split({"a\r\nb\r\n"}), (Texts{"a\nb\n"}));
  EXPECT_EQ(split({"a\r", "\nb\r\r\n"}), (Texts{"a\nb\r\n"}));
  EXPECT_EQ(split({"a\rb\n", "last\r"}), (Texts{"a\rb\n", "last\r\n"}));  // only before "\n"
}

TEST(LineSplitter, ShowsALongLineInPiecesWithoutInventedBreaks) {
  const Texts pieces = split({"0123", "4567", "89\nnext\n"}, 4);
  EXPECT_EQ(pieces, (Texts{"0123", "4567", "89\nnext\n"}));
  // Ended by the end of the stream: the line still gets its "\n", even when nothing is left.
  EXPECT_EQ(split({"0123", "4567"}, 4), (Texts{"0123", "4567", "\n"}));
  // A "\r" at a piece's end waits: it may belong to "\r\n".
  EXPECT_EQ(split({"012\r", "\n"}, 4), (Texts{"012", "\n"}));
}

TEST(LineSplitter, NeverCutsACharacterAndReplacesInvalidBytes) {
  // "é" is C3 A9: a piece that would end after C3 keeps it back.
  EXPECT_EQ(split({"abc\xC3", "\xA9"}, 4), (Texts{"abc", "\xC3\xA9\n"}));
  EXPECT_EQ(split({"a\xFF\n", "\xE2\x82", "x\n"}), (Texts{"a\xEF\xBF\xBD\n", "\xEF\xBF\xBDx\n"}));
}

TEST(LineSplitter, ScansOnlyTheNewBytes) {
  // 64 MB in 8 KiB reads without a line end: linear work (the old reader rescanned the
  // whole pending line on every read and took minutes here).
  LineSplitter splitter;
  const std::string read(8192, 'x');
  std::size_t shown = 0;
  std::string ready;
  for (int i = 0; i < 8192; ++i) {
    splitter.take(read, ready);
    shown += ready.size();
    ready.clear();
  }
  splitter.finish(ready);
  shown += ready.size();
  EXPECT_EQ(shown, std::size_t{8192} * 8192 + 1);
}

TEST(KeptOutput, KeepsUpToTheLimitAndReportsTheRest) {
  std::string text;
  KeptOutput kept(text, 10);
  kept.add("12345\n");
  kept.add("6789\xC3\xA9xyz");  // the limit falls inside "é": it is cut whole
  kept.finish();
  EXPECT_EQ(text, "12345\n6789\n[output cut: 5 bytes beyond the 10 bytes limit were not kept]\n");

  std::string small;
  KeptOutput nothing_cut(small, 10);
  nothing_cut.add("short");
  nothing_cut.finish();
  EXPECT_EQ(small, "short");
}

TEST(KeptText, DecodesAndReportsTheCut) {
  EXPECT_EQ(kept_text("a\xFF", 0), "a\xEF\xBF\xBD");
  EXPECT_EQ(kept_text("abc\xE2\x82", 7), "abc\n[output cut: 9 bytes beyond the 64 MiB limit were not kept]\n");
  EXPECT_EQ(cut_notice(1), "[output cut: 1 byte beyond the 64 MiB limit was not kept]\n");
}

}  // namespace
}  // namespace vantorel::engine
