#include "engine/prompt/byte_pair.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/prompt/cl100k_tables.h"
#include "engine/prompt/cl100k_vectors.h"
#include "engine/prompt/pre_split.h"
#include "engine/prompt/vocabulary_tables_builder.h"

namespace vantorel::engine {
namespace {

const VocabularyTables& cl100k() {
  static const VocabularyTables tables = *VocabularyTables::load(cl100k_table_block());
  return tables;
}

std::uint64_t fast(const VocabularyTables& tables, std::string_view piece) {
  return count_piece_tokens(tables, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}
std::uint64_t simple(const VocabularyTables& tables, std::string_view piece) {
  return count_piece_tokens_simply(tables, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

// A vocabulary small enough to follow by hand: the merges below, then every byte.
const VocabularyTables& small_vocabulary() {
  static const std::string block = [] {
    std::vector<std::string> tokens;
    for (const char* token : {"ab", "bc", "abc", "cd", "aa", "aaaa"}) tokens.emplace_back(token);
    for (int byte = 0; byte < 256; ++byte) tokens.emplace_back(1, static_cast<char>(byte));
    return *build_vocabulary_tables(tokens);
  }();
  static const VocabularyTables tables = *VocabularyTables::load(std::as_bytes(std::span(block.data(), block.size())));
  return tables;
}

TEST(BytePair, LowestRankFirstAndLeftmostOnTies) {
  struct Case {
    std::string piece;
    std::uint64_t tokens;
  };
  const Case cases[] = {
      {"", 0},        {"x", 1}, {"abc", 1},  // ab (rank 0) first, then ab+c = abc
      {"bcd", 2},                            // bc before cd: bc, d
      {"abcd", 2},                           // ab, then abc, d
      {"aaa", 2},                            // leftmost aa, a
      {"aaaaa", 2},                          // aa aa a -> aaaa a
      {"aaaaaaa", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fast(small_vocabulary(), c.piece), c.tokens) << c.piece;
    EXPECT_EQ(simple(small_vocabulary(), c.piece), c.tokens) << c.piece;
  }
}

TEST(BytePair, PairTableAndHeapAgreeWithTheSimpleMethodOnVectorPieces) {
  for (const testing::Cl100kVector& vector : testing::cl100k_vectors())
    for (const std::string_view piece : cl100k_pieces(vector.text))
      ASSERT_EQ(fast(cl100k(), piece), simple(cl100k(), piece)) << piece;
}

TEST(BytePair, LongPiecesAgreeWithTheSimpleMethod) {
  // Lengths on both sides of the switch from in-place merging to the search.
  std::mt19937 random(11);
  const std::string alphabets[] = {"a", "ab", " ", "!", "!=", "0123456789", "etaoin shrdlu", "\xC3\xA9\xE4\xB8\xAD"};
  for (const std::string& alphabet : alphabets) {
    for (std::size_t length : {2, 3, 17, 63, 64, 65, 66, 100, 129, 300}) {
      std::string piece;
      for (std::size_t i = 0; i < length; ++i) piece += alphabet[random() % alphabet.size()];
      EXPECT_EQ(fast(cl100k(), piece), simple(cl100k(), piece)) << alphabet << " x " << length;
      const std::string run(length, alphabet[0]);
      EXPECT_EQ(fast(cl100k(), run), simple(cl100k(), run)) << run;
    }
  }
}

// Long pieces of the kinds that reach the search: whatever a run of one character class
// can hold, built from a few characters so that the search meets ties, repeats and
// backtracking. Each is held to merging with a heap, the method the search replaced.
class LongPieces {
 public:
  explicit LongPieces(unsigned seed) : random_(seed) {}

  std::string next() {
    const std::size_t length = 65 + pick(pick(8) == 0 ? 5000 : 400);
    const std::string& alphabet = alphabets[pick(std::size(alphabets))];
    std::string piece;
    switch (pick(5)) {
      case 0:  // a run of one character (or one short sequence)
        while (piece.size() < length) piece += alphabet;
        break;
      case 1: {  // a short random pattern repeated
        std::string period;
        for (std::size_t i = pick(7); i < 7; ++i) period += character(alphabet);
        while (piece.size() < length) piece += period;
        break;
      }
      case 2:  // random characters of one alphabet
        while (piece.size() < length) piece += character(alphabet);
        break;
      case 3:  // random ASCII letters, as in a long identifier
        while (piece.size() < length) piece += static_cast<char>((pick(2) ? 'a' : 'A') + pick(26));
        break;
      default:  // runs from several alphabets, mixing scripts
        while (piece.size() < length) {
          const std::string& other = alphabets[pick(std::size(alphabets))];
          for (std::size_t i = pick(20); i < 20; ++i) piece += character(other);
        }
    }
    return piece;
  }

 private:
  // UTF-8 sequences are kept whole where an alphabet holds them.
  static constexpr const char* alphabets[] = {
      "a",
      "ab",
      "abc",
      "aA",
      "xyzqjk",
      "etaoin shrdlu",  // letters
      " ",
      "\t",
      "\n",
      " \n",
      " \r\n",
      "\n\n\t  ",  // white space with newlines
      "!",
      "=",
      "*",
      "#",
      "-=",
      "._-",
      "!=<>",
      "\xEF\xBF\xBD",  // punctuation, U+FFFD
      "0",
      "01",
      "0123456789",  // digits
      "\xC3\xA9",
      "\xE4\xB8\xAD\xE6\x96\x87",
      "\xD0\xB6\xD0\xB8",
      "\xF0\x9F\x98\x80",  // é 中文 жи 😀
  };

  std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

  // One character of `alphabet`: an ASCII byte, or a whole UTF-8 sequence.
  std::string character(std::string_view alphabet) {
    std::vector<std::string_view> characters;
    for (std::size_t i = 0; i < alphabet.size();) {
      const auto lead = static_cast<unsigned char>(alphabet[i]);
      const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      characters.push_back(alphabet.substr(i, size));
      i += size;
    }
    return std::string(characters[pick(characters.size())]);
  }

  std::mt19937 random_;
};

TEST(BytePair, SearchAgreesWithMergingOnGeneratedLongPieces) {
  LongPieces pieces(17);
  int mismatches = 0;
  for (int i = 0; i < 20000 && mismatches < 10; ++i) {
    const std::string piece = pieces.next();
    const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
    const std::uint64_t merged = count_piece_tokens_by_merging(cl100k(), bytes, piece.size());
    if (fast(cl100k(), piece) != merged) ++mismatches;
    EXPECT_EQ(fast(cl100k(), piece), merged) << piece.size() << " bytes: " << piece.substr(0, 200);
  }
}

TEST(BytePair, SearchAgreesWithMergingOnVeryLongRuns) {
  for (const std::string_view unit : {"a", " ", "!", "\n", "\xEF\xBF\xBD", "ab", "-=", " \n"}) {
    std::string run;
    while (run.size() < 200000) run += unit;
    const auto* bytes = reinterpret_cast<const unsigned char*>(run.data());
    EXPECT_EQ(fast(cl100k(), run), count_piece_tokens_by_merging(cl100k(), bytes, run.size())) << unit;
  }
}

TEST(BytePair, SearchFollowsTheMergeOrderOfASmallVocabulary) {
  // Long pieces of the small vocabulary's letters, where ties and joins across the
  // borders of its tokens are frequent.
  std::mt19937 random(5);
  for (int i = 0; i < 300; ++i) {
    std::string piece(65 + random() % 100, '\0');
    for (char& byte : piece) byte = "abcd"[random() % (i % 2 ? 4 : 1)];
    ASSERT_EQ(fast(small_vocabulary(), piece), simple(small_vocabulary(), piece)) << piece;
  }
}

TEST(BytePair, RandomBytesAgreeWithTheSimpleMethod) {
  std::mt19937 random(3);
  for (int i = 0; i < 300; ++i) {
    std::string piece(random() % 160, '\0');
    for (char& byte : piece) byte = static_cast<char>(random() % 8 == 0 ? random() : 'a' + random() % 4);
    ASSERT_EQ(fast(cl100k(), piece), simple(cl100k(), piece)) << piece;
  }
}

}  // namespace
}  // namespace vantorel::engine
