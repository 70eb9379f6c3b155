#include "engine/prompt/tokenizer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "engine/prompt/byte_pair.h"
#include "engine/prompt/cl100k_tables.h"
#include "engine/prompt/piece_cache.h"
#include "engine/prompt/pre_split.h"
#include "engine/prompt/vocabulary_tables.h"

namespace vantorel::engine {
namespace {

// Loaded once per process (a function-local static is initialised under a one-time
// guard); absent when the block does not load, and then never retried.
const std::optional<VocabularyTables>& cl100k() {
  static const std::optional<VocabularyTables> tables = []() -> std::optional<VocabularyTables> {
    auto loaded = VocabularyTables::load(cl100k_table_block());
    if (!loaded) return std::nullopt;
    return *loaded;
  }();
  return tables;
}

// The words of a piece of up to 16 bytes, read with two word loads and masks when the
// text allows, since a variable-length copy would cost a library call per piece.
Words load_short_piece(const unsigned char* piece, std::size_t length, const unsigned char* text_end) {
  if (text_end - piece < 16) return load_words(piece, length);
  static constexpr auto masks = [] {
    std::array<std::array<std::uint64_t, 2>, 17> table{};
    for (std::size_t length = 0; length <= 16; ++length)
      for (std::size_t byte = 0; byte < length; ++byte)
        table[length][byte / 8] |= std::uint64_t{0xFF} << (byte % 8 * 8);
    return table;
  }();
  std::uint64_t low;
  std::uint64_t high;
  std::memcpy(&low, piece, 8);
  std::memcpy(&high, piece + 8, 8);
  return {low & masks[length][0], high & masks[length][1], length};
}

// Most pieces are whole tokens ("import", " the"): one lookup settles them. Repeats of
// the others come from the cache.
std::uint64_t short_piece_tokens(const VocabularyTables& tables, PieceCache& cache, const unsigned char* piece,
                                 std::size_t length, const unsigned char* text_end) {
  const Words words = load_short_piece(piece, length, text_end);
  const std::uint64_t hash = hash_words(words);
  if (tables.find_hashed(piece, words, hash) != no_rank) return 1;
  if (const std::uint32_t remembered = cache.find(words, hash)) return remembered;
  const std::uint64_t count = count_piece_tokens(tables, piece, length);
  cache.remember(words, hash, static_cast<std::uint32_t>(count));
  return count;
}

std::uint64_t long_piece_tokens(const VocabularyTables& tables, LongPieceCache& cache, const unsigned char* piece,
                                std::size_t length) {
  // Longer than any token and any remembered piece (a long run of one character class).
  if (length > std::max<std::size_t>(tables.max_token_length(), LongPieceCache::max_length))
    return count_piece_tokens(tables, piece, length);
  const std::uint64_t hash = hash_bytes(piece, length);
  if (length <= tables.max_token_length() && tables.find_hashed(piece, load_words(piece, length), hash) != no_rank)
    return 1;
  if (length > LongPieceCache::max_length) return count_piece_tokens(tables, piece, length);
  if (const std::uint32_t remembered = cache.find(piece, length, hash)) return remembered;
  const std::uint64_t count = count_piece_tokens(tables, piece, length);
  cache.remember(piece, length, hash, static_cast<std::uint32_t>(count));
  return count;
}

// Per thread, so that concurrent counts share nothing writable.
struct PieceCaches {
  PieceCache short_pieces;
  LongPieceCache long_pieces;
};

std::uint64_t piece_tokens(const VocabularyTables& tables, PieceCaches& caches, const unsigned char* piece,
                           std::size_t length, const unsigned char* text_end) {
  // Every byte is a token; two bytes are one token or two, by a small dense table.
  if (length == 1) return 1;
  if (length == 2) return tables.byte_pair_rank(piece[0], piece[1]) == no_rank ? 2 : 1;
  if (length <= PieceCache::max_length) return short_piece_tokens(tables, caches.short_pieces, piece, length, text_end);
  return long_piece_tokens(tables, caches.long_pieces, piece, length);
}

std::uint64_t count_pieces(const VocabularyTables& tables, std::string_view text) {
  thread_local PieceCaches thread_caches;
  PieceCaches& caches = thread_caches;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  std::uint64_t count = 0;
  while (p < end) {
    const unsigned char* piece_end = cl100k_piece_end(p, end);
    count += piece_tokens(tables, caches, p, static_cast<std::size_t>(piece_end - p), end);
    p = piece_end;
  }
  return count;
}

}  // namespace

std::uint64_t count_tokens(std::string_view text) {
  const std::optional<VocabularyTables>& tables = cl100k();
  return count_tokens_with(tables ? &*tables : nullptr, text);
}

std::uint64_t count_tokens_with(const VocabularyTables* tables, std::string_view text) {
  if (tables == nullptr) return estimate_tokens(text);
  return std::max<std::uint64_t>(1, count_pieces(*tables, text));
}

std::uint64_t estimate_tokens(std::string_view text) { return std::max<std::uint64_t>(1, text.size() / 3); }

}  // namespace vantorel::engine
