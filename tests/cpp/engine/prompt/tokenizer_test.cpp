#include "engine/prompt/tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "engine/prompt/cl100k_vectors.h"

namespace vantorel::engine {
namespace {

TEST(CountTokens, MatchesEveryReferenceVector) {
  for (const testing::Cl100kVector& vector : testing::cl100k_vectors())
    EXPECT_EQ(count_tokens(vector.text), std::max<std::uint64_t>(1, vector.tokens))
        << vector.kind << ": " << vector.text;
}

std::string repeat(std::string_view unit, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

// Counts from the reference encoder for the pattern's corner cases.
TEST(CountTokens, MatchesTheReferenceOnCornerCases) {
  struct Case {
    std::string text;
    std::uint64_t tokens;
  };
  const Case cases[] = {
      {"", 1},  // the empty text counts 1
      {"hello world", 2},
      {"<|endoftext|>", 7},  // plain text, not one special token
      {"don't", 2},
      {"DON'T", 2},
      {"we'RE they'Ve I'M we'LL he'D", 12},
      {"'\xC5\xBFx", 4},  // U+017F folds to s
      {"'lx", 2},
      {"''s", 2},
      {"x\xC2\x85y", 4},  // U+0085 is white space
      {"a\xC2\x85\xC2\x85"
       "b",
       6},
      {"\xE3\x80\x80\xE3\x80\x80x", 3},
      {"\t\tx", 2},
      {"\t!", 2},
      {"  !", 2},
      {" \n x", 2},
      {"a \r\n\r\n  b", 4},
      {"x  ", 2},
      {"x \n", 2},
      {"x\r\r\n y", 3},
      {"   \t  x", 3},
      {"!!!\n\n\nx", 3},
      {"12345", 2},
      {"\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6", 8},                  // Arabic-Indic digits
      {"\xE2\x85\xA0\xE2\x85\xA1\xE2\x85\xA2\xE2\x85\xA3", 8},  // Roman numerals (Nl)
      {"e\xCC\x81\xCC\x81x", 4},                                // combining marks
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80!", 5},
      {"\xE2\x80\x8B x", 2},  // zero-width space is not white space
      {"x\xE1\xA0\x8Ey", 5},  // nor is U+180E (since Unicode 6.3)
      {"a \xE1\xA0\x8E b", 5},
      {"a\xE2\x80\xA8"
       "b",
       4},
      {"\xC7\x85"
       "a",
       3},  // Lt
      {std::string(200, 'a'), 25},
      {std::string(200, ' '), 2},
      {std::string(200, '!'), 25},
      // Long runs, one piece each (the text's last white space stays in its piece).
      {std::string(100000, 'a'), 12500},
      {std::string(100000, '!'), 12500},
      {std::string(4096, ' ') + "x", 34},
      {std::string(5000, '\n'), 157},
      {std::string(3333, '='), 53},
      {std::string(777, '\t') + "y", 50},
      {repeat("ab", 5000), 5000},
      {repeat("-=", 2001), 252},
      {repeat("xyzzy", 999), 1998},
      {repeat(" \n", 1500) + "x", 751},
      {repeat("\xE4\xB8\xAD", 3000), 3000},  // 中
      {std::string(10000, '0'), 3334},
  };
  for (const Case& c : cases) EXPECT_EQ(count_tokens(c.text), c.tokens) << c.text;
}

TEST(CountTokens, EachEmptyPieceOfAPromptCountsOne) {
  const std::vector<std::string> directions(3);
  std::uint64_t total = 0;
  for (const std::string& content : directions) total += count_tokens(content);
  EXPECT_EQ(total, 3u);
}

TEST(CountTokens, AcceptsInvalidUtf8) {
  EXPECT_EQ(count_tokens("\xFF"), 1u);
  EXPECT_EQ(count_tokens("a\xFF"
                         "b\xC3"),
            4u);  // pieces "a", "\xFF" "b" (two bytes, no token), "\xC3"
  std::string bytes;
  for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>((i * 7919) % 256));
  EXPECT_GE(count_tokens(bytes), 1u);
}

// CTest runs each test in a process of its own, so there this is also the tokenizer's
// first use, made from eight threads at once.
TEST(CountTokens, CountsAgreeAcrossThreads) {
  const std::string text = "The quick brown fox jumps over the lazy dog. ";
  std::vector<std::uint64_t> counts(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < counts.size(); ++i)
    threads.emplace_back([&counts, &text, i] { counts[i] = count_tokens(text); });
  for (std::thread& thread : threads) thread.join();
  for (const std::uint64_t count : counts) EXPECT_EQ(count, count_tokens(text));
}

TEST(CountTokens, WithoutVocabularyEstimatesAThirdOfTheBytes) {
  EXPECT_EQ(count_tokens_with(nullptr, ""), 1u);
  EXPECT_EQ(count_tokens_with(nullptr, "ab"), 1u);
  EXPECT_EQ(count_tokens_with(nullptr, "hello world"), 3u);
  EXPECT_EQ(estimate_tokens(std::string(3000, 'x')), 1000u);
}

}  // namespace
}  // namespace vantorel::engine
