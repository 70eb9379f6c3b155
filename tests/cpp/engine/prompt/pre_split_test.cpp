// The hand-written pre-splitter against PCRE2 running the published pattern (UTF and
// Unicode properties on), on the reference vectors and on generated Unicode strings.
#include "engine/prompt/pre_split.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/prompt/cl100k_vectors.h"
#include "support/cl100k_oracle.h"

namespace vantorel::engine {
namespace {

using Pieces = std::vector<std::string_view>;

TEST(PreSplit, OracleCompiles) { ASSERT_TRUE(vantorel::testing::Pcre2Pattern(vantorel::testing::cl100k_pattern).ok()); }

TEST(PreSplit, CutsAsThePatternOnTheReferenceVectors) {
  for (const testing::Cl100kVector& vector : testing::cl100k_vectors())
    EXPECT_EQ(cl100k_pieces(vector.text), vantorel::testing::oracle_pieces(vector.text)) << vector.text;
}

TEST(PreSplit, CutsTheCornersOfThePattern) {
  struct Case {
    std::string text;
    Pieces pieces;
  };
  const Case cases[] = {
      {"", {}},
      {"it's", {"it", "'s"}},
      {"'Steve", {"'S", "teve"}},
      {"'\xC5\xBFx", {"'\xC5\xBF", "x"}},  // U+017F folds to s
      {"'ll 'lx", {"'ll", " '", "lx"}},
      {"a  b", {"a", " ", " b"}},  // \s+(?!\S) leaves the last space to the word
      {"a \tb", {"a", " ", "\tb"}},
      {"a \t!", {"a", " ", "\t", "!"}},          // only U+0020 joins punctuation
      {"x \n\n  y", {"x", " \n\n", " ", " y"}},  // \s*[\r\n]+ ends at the last newline
      {"x   ", {"x", "   "}},                    // white space at the end is one piece
      {"1234567", {"123", "456", "7"}},
      {"a..b", {"a", "..", "b"}},
      {"a.b", {"a", ".b"}},
      {"!!\r\n\r\nx", {"!!\r\n\r\n", "x"}},
      {"x\xC2\x85y", {"x", "\xC2\x85y"}},  // U+0085 is white space, joins as a prefix
      {"\xC2\xA0\xC2\xA0!", {"\xC2\xA0", "\xC2\xA0", "!"}},
      {"a\xFF"
       "b\xC3",
       {"a",
        "\xFF"
        "b",
        "\xC3"}},  // invalid bytes are characters of their own
      {"\xE2\x82\xAC\xE2\x82\n", {"\xE2\x82\xAC\xE2\x82\n"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cl100k_pieces(c.text), c.pieces) << c.text;
    if (is_valid_utf8(c.text)) {
      EXPECT_EQ(vantorel::testing::oracle_pieces(c.text), c.pieces) << "oracle: " << c.text;
    }
  }
}

// Generated strings: runs of fragments chosen to meet every alternative of the pattern
// and every class boundary, plus random assigned code points.
class TextGenerator {
 public:
  explicit TextGenerator(unsigned seed) : random_(seed) {}

  std::string next() {
    std::string text;
    const std::size_t fragments = pick(40);
    for (std::size_t i = 0; i < fragments; ++i) text += fragment();
    return text;
  }

 private:
  std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

  std::string fragment() {
    static const std::vector<std::string> fragments = {
        "a",
        "Z",
        "q",
        "word",
        "Tx",
        "7",
        "42",
        "123456",
        "'",
        "'s",
        "'S",
        "'t",
        "'T",
        "'re",
        "'RE",
        "'rE",
        "'ve",
        "'VE",
        "'m",
        "'M",
        "'ll",
        "'LL",
        "'lL",
        "'d",
        "'D",
        "'x",
        "'l",
        "'r",
        "'v",
        " ",
        "  ",
        "    ",
        "\t",
        "\r",
        "\n",
        "\r\n",
        "\v",
        "\f",
        " \n",
        "\n ",
        ".",
        ",",
        "!",
        "?",
        "(",
        ")",
        "{",
        "}",
        "\"",
        "#",
        "$",
        "%",
        "&",
        "*",
        "+",
        "-",
        "/",
        ":",
        ";",
        "<",
        "=",
        ">",
        "@",
        "[",
        "\\",
        "]",
        "^",
        "_",
        "`",
        "|",
        "~",
        "\x01",
        "\x1B",
        std::string(1, '\0'),
        "\xC5\xBF",      // ſ, folds to s
        "\xE2\x84\xAA",  // Kelvin sign, folds to k
        "\xC3\xA9",
        "\xC3\x9F",
        "\xCE\xB1",
        "\xCE\xA9",
        "\xD0\xB6",
        "\xD7\x90",
        "\xD8\xA8",  // é ß α Ω ж א ب
        "\xE4\xB8\xAD",
        "\xED\x95\x9C",
        "\xE0\xA4\x95",
        "\xE0\xB8\x81",
        "\xE3\x81\x82",  // 中 한 क ก あ
        "\xC7\x85",
        "\xCA\xB0",
        "\xE3\x80\x85",  // Lt, Lm, Lm
        "\xD9\xA3",
        "\xE0\xA5\xA9",
        "\xEF\xBC\x93",
        "\xE2\x85\xAB",
        "\xC2\xB2",
        "\xC2\xBD",
        "\xE2\x91\xA0",  // numbers
        "\xCC\x81",
        "\xE0\xA4\x83",
        "\xE2\x83\x9D",  // Mn, Mc, Me
        "\xF0\x9F\x98\x80",
        "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",  // emoji, with a skin tone
        "\xE2\x80\x8D",
        "\xEF\xB8\x8F",
        "\xE2\x80\x8B",
        "\xEF\xBB\xBF",
        "\xC2\xAD",  // ZWJ, VS16, ZWSP, BOM, SHY
        "\xC2\xA0",
        "\xE2\x80\x83",
        "\xE3\x80\x80",
        "\xE2\x80\xAF",
        "\xE2\x81\x9F",
        "\xE1\x9A\x80",  // Zs
        "\xE2\x80\xA8",
        "\xE2\x80\xA9",  // Zl, Zp
        "\xEF\xBF\xBD",
        "\xE2\x82\xAC",
        "\xC2\xA9",  // So, Sc, So
    };
    if (pick(12) == 0) return random_code_point();
    return fragments[pick(fragments.size())];
  }

  // A code point both Unicode versions assign (PCRE2 10.42 and utf8proc 2.8 differ in
  // version; a character new in one is unassigned, so differently classed, in the other).
  // Two code points where PCRE2's \s is not the White_Space property are left out:
  // U+0085, which it lacks, and U+180E, which it keeps from before Unicode 6.3. The
  // reference counts of tokenizer_test.cpp cover both.
  std::string random_code_point() {
    for (;;) {
      const char32_t code_point = static_cast<char32_t>(pick(4) == 0 ? pick(0x110000) : pick(0x10000));
      if (vantorel::testing::oracle_agrees_on(code_point)) return vantorel::testing::utf8(code_point);
    }
  }

  std::mt19937 random_;
};

TEST(PreSplit, CutsAsThePatternOnGeneratedText) {
  TextGenerator generator(20240601);
  int mismatches = 0;
  for (int i = 0; i < 30000 && mismatches < 10; ++i) {
    const std::string text = generator.next();
    const Pieces expected = vantorel::testing::oracle_pieces(text);
    const Pieces actual = cl100k_pieces(text);
    if (actual != expected) ++mismatches;
    EXPECT_EQ(actual, expected) << "text: " << text;
  }
}

TEST(PreSplit, PiecesCoverAnyBytesExactly) {
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    std::string bytes(std::uniform_int_distribution<std::size_t>(0, 64)(random), '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    std::string joined;
    for (const std::string_view piece : cl100k_pieces(bytes)) {
      EXPECT_FALSE(piece.empty());
      joined += piece;
    }
    EXPECT_EQ(joined, bytes);
  }
}

}  // namespace
}  // namespace vantorel::engine
