/*
 * Tests the path from a base64 rank file to loaded vocabulary tables. decode_base64 and
 * parse_rank_file turn text into tokens ordered by rank, and build_vocabulary_tables packs a token
 * list into a binary block. VocabularyTables::load checks that block and reads it back. The loaded
 * tables answer lookups by text and by rank, and record how merging forms each token through
 * split, shorter_prefix and longest_prefix_token. Small hand-built vocabularies cover the edge
 * cases, and the last two tests walk every rank of the built-in cl100k block against the rank file
 * at testing::cl100k_rank_file().
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/prompt/cl100k_tables.h"
#include "engine/prompt/cl100k_vectors.h"
#include "engine/prompt/vocabulary_file.h"
#include "engine/prompt/vocabulary_tables.h"
#include "engine/prompt/vocabulary_tables_builder.h"

namespace vantorel::engine {
namespace {

// Gives every byte value as a one-byte token, so index, byte value and rank coincide for 0 to 255.
// build_vocabulary_tables refuses a list lacking any of them, so each test vocabulary starts from
// this one.
std::vector<std::string> all_bytes() {
  std::vector<std::string> tokens;
  // The cast keeps each byte's bit pattern, so values 128 to 255 become the matching raw bytes
  // even where char is signed.
  for (int byte = 0; byte < 256; ++byte) tokens.emplace_back(1, static_cast<char>(byte));
  return tokens;
}

// The span borrows block's storage, so it is valid only while block lives and is unchanged.
std::span<const std::byte> bytes_of(const std::string& block) {
  return std::as_bytes(std::span(block.data(), block.size()));
}

TEST(DecodeBase64, DecodesStandardPaddedText) {
  EXPECT_EQ(decode_base64("aGVsbG8="), "hello");
  EXPECT_EQ(decode_base64("IQ=="), "!");
  EXPECT_EQ(decode_base64("YWJj"), "abc");
  EXPECT_EQ(decode_base64("+/8="), "\xFB\xFF");
  EXPECT_EQ(decode_base64(""), "");
  // Inputs whose length is not a multiple of four are refused, as are those with padding inside
  // the text, a character outside the standard alphabet, too much padding, or anything else the
  // strict decoder rejects; the empty input above is not an error.
  for (const char* bad : {"YWJ", "YW=j", "YW-j", "IR==", "aGVsbG9=", "Y==="})
    EXPECT_FALSE(decode_base64(bad).has_value()) << bad;
}

TEST(ParseRankFile, ReadsTokensByRank) {
  // Each line holds a base64 token and its rank. Lines may come in any order, but the result is
  // indexed by rank, so rank 0's token comes first, and the last line needs no newline.
  const auto tokens = parse_rank_file("IQ== 1\nIg== 0\naGVsbG8= 2");
  ASSERT_TRUE(tokens.has_value());
  EXPECT_EQ(*tokens, (std::vector<std::string>{"\"", "!", "hello"}));
  // A single trailing newline is accepted.
  EXPECT_EQ(parse_rank_file("IQ== 0\n")->size(), 1u);
}

TEST(ParseRankFile, RefusesMalformedFiles) {
  // Refused here: empty text, a missing or non-numeric rank, ranks that leave a gap (a lone rank
  // 1) or repeat, a negative rank, a doubled space, a blank line, bad base64, an empty token and a
  // rank too large to hold.
  for (const char* bad : {"", "IQ==\n", "IQ== x\n", "IQ== 1\n", "IQ== 0\nIg== 0\n", "IQ== -1\n", "IQ==  0\n",
                          "IQ== 0\n\n", "!!!! 0\n", " 0\n", "IQ== 99999999999\n"})
    EXPECT_FALSE(parse_rank_file(bad).has_value()) << bad;
}

TEST(BuildVocabularyTables, RefusesRepeatedTokensAndMissingBytes) {
  // Three lists must fail: one where "a" is a duplicate of byte 97, one lacking the byte for q,
  // and an empty list.
  std::vector<std::string> repeated = all_bytes();
  repeated.push_back("a");
  EXPECT_FALSE(build_vocabulary_tables(repeated).has_value());
  std::vector<std::string> missing = all_bytes();
  // 'q' converts to its byte value, so this erases exactly the one-byte token for q.
  missing.erase(missing.begin() + 'q');
  EXPECT_FALSE(build_vocabulary_tables(missing).has_value());
  EXPECT_FALSE(build_vocabulary_tables({}).has_value());
}

TEST(VocabularyTables, FindTokensAndTheirPairs) {
  std::vector<std::string> tokens = all_bytes();
  tokens.push_back("ab");
  tokens.push_back("abcdefghijklmnopqrstuvwxyz");  // longer than the sixteen bytes in a slot
  tokens.push_back("abcdefghijklmnopqrstuvwxyZ");
  // Dereferencing assumes the build succeeds; the three extra tokens get ranks 256, 257 and 258 in
  // push order.
  const std::string block = *build_vocabulary_tables(tokens);
  const auto tables = VocabularyTables::load(bytes_of(block));
  ASSERT_TRUE(tables.has_value()) << tables.error().message;
  EXPECT_EQ(tables->token_count(), 259u);
  EXPECT_EQ(tables->find("ab"), 256u);
  EXPECT_EQ(tables->find("abcdefghijklmnopqrstuvwxyz"), 257u);
  EXPECT_EQ(tables->find("abcdefghijklmnopqrstuvwxyZ"), 258u);
  // Tokens 257 and 258 share their first 25 bytes, and this text shares them too, so only
  // comparing whole tokens tells the three apart.
  EXPECT_EQ(tables->find("abcdefghijklmnopqrstuvwxy!"), no_rank);
  // Byte order matters: "ba" is not stored even though "ab" is.
  EXPECT_EQ(tables->find("ba"), no_rank);
  EXPECT_EQ(tables->find(""), no_rank);
  // merged takes two ranks and gives the rank of the token their concatenation forms, or no_rank;
  // byte_pair_rank gives the same answer starting from raw bytes.
  EXPECT_EQ(tables->merged(tables->byte_rank('a'), tables->byte_rank('b')), 256u);
  EXPECT_EQ(tables->byte_pair_rank('a', 'b'), 256u);
  EXPECT_EQ(tables->merged(tables->byte_rank('b'), tables->byte_rank('a')), no_rank);
  EXPECT_EQ(tables->token(257), "abcdefghijklmnopqrstuvwxyz");
}

// The longest token that merging can produce at the start of `text`.
std::string_view longest_prefix(const VocabularyTables& tables, std::string_view text) {
  // The reinterpret_cast hands the text's chars to the tables as unsigned bytes; only the matched
  // rank is used.
  const auto match = tables.longest_prefix_token(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return tables.token(match.rank);
}

TEST(VocabularyTables, KnowHowMergingFormsEachToken) {
  std::vector<std::string> tokens = all_bytes();
  // Ranks follow list order: ab 256, abc 257, aa 258, aaaa 259 and the alphabet 260.
  for (const char* token : {"ab", "abc", "aa", "aaaa", "abcdefghijklmnopqrstuvwxyz"}) tokens.emplace_back(token);
  const std::string block = *build_vocabulary_tables(tokens);
  const auto tables = VocabularyTables::load(bytes_of(block));
  ASSERT_TRUE(tables.has_value()) << tables.error().message;
  const auto rank = [&](std::string_view token) { return tables->find(token); };
  const auto split = [&](std::string_view token) {
    // A split names the two lower-ranked tokens whose merge forms the given one.
    const VocabularyTables::Split parts = tables->split(rank(token));
    return std::pair{parts.left, parts.right};
  };
  EXPECT_EQ(split("ab"), std::pair(rank("a"), rank("b")));
  EXPECT_EQ(split("abc"), std::pair(rank("ab"), rank("c")));
  // aaaa splits as aa and aa, not a and aaa, because aaa is not a token.
  EXPECT_EQ(split("aaaa"), std::pair(rank("aa"), rank("aa")));
  EXPECT_EQ(split("a"), std::pair(no_rank, no_rank));  // single bytes are never formed
  // Merging "abc..." stops at "ab", "c", "d", ...: this token never appears in an encoding.
  EXPECT_EQ(split("abcdefghijklmnopqrstuvwxyz"), std::pair(no_rank, no_rank));

  // shorter_prefix steps to the next shorter token that is a prefix: aaaa steps to aa because
  // there is no aaa, ab steps to a, and a single byte has none.
  EXPECT_EQ(tables->shorter_prefix(rank("aaaa")), rank("aa"));
  EXPECT_EQ(tables->shorter_prefix(rank("abc")), rank("ab"));
  EXPECT_EQ(tables->shorter_prefix(rank("ab")), rank("a"));
  EXPECT_EQ(tables->shorter_prefix(rank("a")), no_rank);
  // From six a's, merging reaches aaaa at the start; from three, it reaches only aa.
  EXPECT_EQ(longest_prefix(*tables, "aaaaaa"), "aaaa");
  EXPECT_EQ(longest_prefix(*tables, "aaa"), "aa");
  // The alphabet token is stored but merging cannot reach it, so the longest reachable prefix
  // stops at abc.
  EXPECT_EQ(longest_prefix(*tables, "abcdefghijklmnopqrstuvwxyz!"), "abc");
  EXPECT_EQ(longest_prefix(*tables, "b"), "b");
}

TEST(BuildVocabularyTables, RefusesATokenJoinedFromOneOfHigherRank) {
  // Merging forms "abc" from "ab", which comes later: merges would not follow the ranks.
  std::vector<std::string> tokens = all_bytes();
  tokens.emplace_back("abc");
  tokens.emplace_back("ab");
  // abc gets rank 256 and ab gets 257, so building abc would need a later token, and the build is
  // refused.
  EXPECT_FALSE(build_vocabulary_tables(tokens).has_value());
}

TEST(VocabularyTables, RefuseDamagedBlocks) {
  const std::string block = *build_vocabulary_tables(all_bytes());
  // Copies the good block with one byte overwritten, so each case damages a single field.
  const auto damaged = [&](std::size_t offset, char value) {
    std::string copy = block;
    copy[offset] = value;
    return copy;
  };
  const std::string cases[] = {
      "",
      block.substr(0, block.size() - 64),  // truncated
      block + std::string(64, '\0'),       // longer than its header says
      damaged(0, 'X'),                     // magic
      damaged(4, 99),                      // version
      damaged(20, 40),                     // token slot bits
  };
  for (const std::string& bad : cases) EXPECT_FALSE(VocabularyTables::load(bytes_of(bad)).has_value());
  // The undamaged block still loads, so each refusal above comes from its damage alone.
  EXPECT_TRUE(VocabularyTables::load(bytes_of(block)).has_value());
}

TEST(Cl100kTables, HoldEveryTokenOfThePublishedRankFile) {
  // Reading in binary mode passes line endings and bytes to parse_rank_file unchanged.
  std::ifstream file(testing::cl100k_rank_file(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto tokens = parse_rank_file(text);
  ASSERT_TRUE(tokens.has_value()) << tokens.error().message;
  // 100256 tokens hold ranks 0 to 100255, and the built-in block must hold the same count.
  ASSERT_EQ(tokens->size(), 100256u);
  const auto tables = VocabularyTables::load(cl100k_table_block());
  ASSERT_TRUE(tables.has_value()) << tables.error().message;
  EXPECT_EQ(tables->token_count(), 100256u);
  // ASSERT stops at the first mismatch instead of reporting up to two failures for each of the
  // 100256 ranks.
  for (std::uint32_t rank = 0; rank < tokens->size(); ++rank) {
    ASSERT_EQ(tables->find((*tokens)[rank]), rank);
    ASSERT_EQ(tables->token(rank), (*tokens)[rank]);
  }
}

TEST(Cl100kTables, FormEveryTokenFromTwoOfLowerRank) {
  const auto tables = VocabularyTables::load(cl100k_table_block());
  ASSERT_TRUE(tables.has_value()) << tables.error().message;
  // For each multi-byte token, checks that two tokens of lower rank form it, that merging its own
  // bytes reaches it, and that shorter_prefix gives a strictly shorter prefix.
  for (std::uint32_t rank = 0; rank < tables->token_count(); ++rank) {
    const std::string_view token = tables->token(rank);
    const VocabularyTables::Split split = tables->split(rank);
    // One-byte tokens are the base: they have no split to check.
    if (token.size() == 1) {
      ASSERT_EQ(split.left, no_rank);
      continue;
    }
    ASSERT_LT(split.left, rank) << token;
    ASSERT_LT(split.right, rank) << token;
    // The split's halves must concatenate back to exactly the token.
    ASSERT_EQ(std::string(tables->token(split.left)) + std::string(tables->token(split.right)), token);
    // Merging the token's own bytes must give the whole token, so no cl100k token is stored but
    // unreachable the way the alphabet token above is.
    ASSERT_EQ(longest_prefix(*tables, token), token);
    const std::string_view shorter = tables->token(tables->shorter_prefix(rank));
    ASSERT_TRUE(shorter.size() < token.size() && token.starts_with(shorter)) << token;
  }
}

}  // namespace
}  // namespace vantorel::engine
