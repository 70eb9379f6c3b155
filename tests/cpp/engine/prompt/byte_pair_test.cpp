#include "engine/prompt/byte_pair.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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
      {"", 0},
      {"x", 1},
      {"abc", 1},    // ab (rank 0) first, then ab+c = abc
      {"bcd", 2},    // bc before cd: bc, d
      {"abcd", 2},   // ab, then abc, d
      {"aaa", 2},    // leftmost aa, a
      {"aaaaa", 2},  // aa aa a -> aaaa a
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
  // Lengths on both sides of the switch from in-place merging to the heap.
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
