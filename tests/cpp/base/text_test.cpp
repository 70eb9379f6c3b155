/*
 * Checks the UTF-8 and parsing helpers by feeding fixed byte strings and comparing against exact
 * expected outputs. It covers lossy decoding and the two validity checks, trimming and blank
 * tests, line and NUL-field splitting, signed and unsigned integer parsing, and counting or
 * cutting by scalar values. The tables act as the contract for how each helper treats invalid,
 * truncated and empty input.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

// One table drives three checks: an input counts as valid exactly when lossy decoding leaves it
// unchanged, and none of these inputs hold a NUL byte.
TEST(LossyUtf8, ReplacesEachMaximalInvalidSubpartOnce) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  // r is the sequence that replaces each maximal invalid subpart, so expectations repeat it once
  // per subpart.
  const std::string r = "\xEF\xBF\xBD";
  // A truncated prefix of a possible sequence counts as one subpart. A byte that can never start
  // or continue a sequence is a subpart of its own, so the overlong pair gives two replacements
  // and the out-of-range four-byte input gives four.
  const Case cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},  // truncated three-byte sequence: one replacement
      {"\xE2\x82"
       "x",
       r + "x"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // emoji stays
      {"\xED\xA0\x80", r + r + r},               // encoded surrogate: lead byte invalid with its follower
      {"\xC0\xAF", r + r},                       // overlong
      {"\xF4\x90\x80\x80", r + r + r + r},       // above U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lossy_utf8(c.bytes), c.expected) << c.bytes;
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.expected) << c.bytes;
    EXPECT_EQ(is_utf8_text(c.bytes), c.bytes == c.expected) << c.bytes;
  }
}

// The NUL is placed at both ends of the 100-byte string, and just before and on multiples of 8 and
// 32.
TEST(Utf8Text, RefusesANulByteWhereverItIs) {
  const std::string long_ascii(100, 'a');
  for (const std::size_t at : {0, 7, 8, 31, 32, 63, 99}) {
    std::string text = long_ascii;
    text[at] = '\0';
    // A NUL byte is valid UTF-8, so only the stricter is_utf8_text rejects it.
    EXPECT_TRUE(is_valid_utf8(text)) << at;
    EXPECT_FALSE(is_utf8_text(text)) << at;
  }
  // Other control bytes such as 0x01 and 0x7F are still accepted as text, and so is multibyte
  // UTF-8 between long ASCII runs.
  EXPECT_TRUE(is_utf8_text(long_ascii + "caf\xC3\xA9" + long_ascii + "\x01\x7F"));
  // The explicit length 4 keeps the trailing NUL, which the C-string constructor would stop at.
  EXPECT_FALSE(is_utf8_text(std::string("\xFF\xFE#\0", 4)));  // UTF-16
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim(" \t\r\n x y \n"), "x y");
  EXPECT_EQ(trim("\xC2\xA0"
                 "x"
                 "\xE3\x80\x80"),
            "x");  // no-break space, ideographic space
  EXPECT_EQ(trim("\xE2\x80\x8B"
                 "x"),
            "\xE2\x80\x8B"
            "x");  // zero-width space is not white space
  EXPECT_EQ(trim("   "), "");
  // Invalid bytes are neither stripped nor replaced; only the trailing space goes, so trimming
  // works on the raw bytes.
  EXPECT_EQ(trim("x\xFF "), "x\xFF");  // invalid bytes are kept
  EXPECT_TRUE(is_blank("\n \t"));
  EXPECT_FALSE(is_blank(" . "));
}

TEST(SplitLines, EndsAtNewlineAndDropsCarriageReturn) {
  using Lines = std::vector<std::string_view>;
  // Empty input gives no lines at all, not one empty line.
  EXPECT_EQ(split_lines(""), Lines{});
  // A final newline ends the last line without opening an empty one, and \r is dropped only right
  // before \n.
  EXPECT_EQ(split_lines("a\r\nb\n"), (Lines{"a", "b"}));
  EXPECT_EQ(split_lines("a\n\nb"), (Lines{"a", "", "b"}));
  EXPECT_EQ(split_lines("a\r"), (Lines{"a\r"}));  // a lone final \r is not a line end
}

TEST(NulFields, KeepsEmptyFieldsAndBlanksWithinFields) {
  using Fields = std::vector<std::string_view>;
  using namespace std::string_view_literals;
  EXPECT_EQ(nul_fields(""), Fields{});
  // The sv literal keeps the embedded NULs. A NUL ends a field, so two in a row give an empty
  // field, and the final NUL opens no extra field.
  EXPECT_EQ(nul_fields("a \0\0b\nc\0"sv), (Fields{"a ", "", "b\nc"}));
  EXPECT_EQ(nul_fields("last"), (Fields{"last"}));
}

TEST(ParseInteger, AcceptsASignOnlyWhereTheTypeHasIt) {
  EXPECT_EQ(parse_integer<std::int32_t>("-5"), -5);
  EXPECT_EQ(parse_integer<std::int32_t>("+7"), 7);
  EXPECT_EQ(parse_integer<std::int32_t>("+-7"), std::nullopt);
  // 2147483648 is one past the largest int32_t, so overflow yields nullopt rather than a wrapped
  // value.
  EXPECT_EQ(parse_integer<std::int32_t>("2147483648"), std::nullopt);
  // parse_decimal yields an unsigned 64-bit value. A minus sign is refused, the largest value
  // still parses, and leading blanks are not skipped.
  EXPECT_EQ(parse_decimal("-5"), std::nullopt);
  EXPECT_EQ(parse_decimal("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(parse_decimal(" 1"), std::nullopt);
}

TEST(Scalars, CountAndPrefixByUnicodeScalarValues) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z
  EXPECT_EQ(count_scalars(text), 4u);
  // Two scalars end after 1 + 2 = 3 bytes and three after 1 + 2 + 4 = 7; asking for more scalars
  // than exist gives the whole size.
  EXPECT_EQ(prefix_bytes_of_scalars(text, 2), 3u);
  EXPECT_EQ(prefix_bytes_of_scalars(text, 3), 7u);
  EXPECT_EQ(prefix_bytes_of_scalars(text, 10), text.size());
}

TEST(Utf8Cuts, PrefixesNeverEndInsideASequence) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z: sequences end at 1, 3, 7, 8
  // Each limit maps to the largest sequence end not above it: limits 4 to 6 fall inside the
  // four-byte sequence and back off to 3, and 9 lies past the end and gives 8.
  const std::size_t expected[] = {0, 1, 1, 3, 3, 3, 3, 7, 8, 8};
  for (std::size_t limit = 0; limit < std::size(expected); ++limit)
    EXPECT_EQ(utf8_prefix_within(text, limit), expected[limit]) << limit;
  // Continuation bytes alone offer no sequence start to back up to, so the cut stays at the limit.
  EXPECT_EQ(utf8_prefix_within("\x80\x80\x80\x80\x80", 4), 4u);  // not UTF-8: cut where asked
}

TEST(Utf8Cuts, UnfinishedTailIsWhatMoreBytesCouldComplete) {
  // Each pair gives how many trailing bytes more input could still complete. Tails that are
  // complete, invalid, impossible, or followed by a plain byte like x give 0.
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},          {"abc", 0},          {"a\xC3", 1},
      {"a\xE2\x82", 2}, {"\xF0\x9F\x98", 3}, {"\xF0\x9F\x98\x80", 0},
      {"a\xC3\xA9", 0}, {"a\xFF", 0},        {"a\xE0\x80", 0},  // E0 80 can never become a sequence
      {"a\x80", 0},     {"\xE2\x82x", 0},
  };
  for (const auto& [bytes, tail] : cases)
    EXPECT_EQ(unfinished_utf8_tail(bytes), tail) << ::testing::PrintToString(bytes);
}

}  // namespace
}  // namespace vantorel
