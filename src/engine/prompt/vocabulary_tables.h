// The cl100k_base vocabulary as lookup tables: byte strings to ranks, pairs of ranks to
// the rank of their concatenation, and what encoding long pieces needs besides (how each
// token is merged, and the tokens that begin a text). The tables are one flat block of
// bytes, laid out at build time by the vocabulary generator and embedded in the module;
// at run time the block is only checked and read in place, so first use costs no parsing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vantorel::engine {

// Ranks fit in 20 bits; this value marks "no rank" (a byte string or pair that is not a token).
inline constexpr std::uint32_t no_rank = 0xFFFFFFFF;
inline constexpr std::uint32_t rank_limit = 1u << 20;

struct VocabularyError {
  std::string message;
};

namespace tables_layout {

inline constexpr std::uint32_t magic = 0x6B303031;  // "100k" read little-endian; a byte-order check too
inline constexpr std::uint32_t version = 4;

struct Header {
  std::uint32_t magic;
  std::uint32_t version;
  std::uint32_t token_count;
  std::uint32_t max_token_length;
  std::uint32_t pair_count;
  std::uint32_t token_slot_bits;
  std::uint32_t pair_slot_bits;
  std::uint32_t prefix_edge_slot_bits;
  std::uint32_t prefix_edge_count;
  std::uint32_t reserved;
  std::uint64_t byte_ranks_offset;        // std::uint32_t[256]
  std::uint64_t byte_pair_ranks_offset;   // std::uint32_t[256 * 256]: rank of each two-byte string
  std::uint64_t token_offsets_offset;     // std::uint32_t[token_count + 1], into the token bytes
  std::uint64_t token_slots_offset;       // TokenSlot[1 << token_slot_bits]
  std::uint64_t pair_slots_offset;        // std::uint64_t[1 << pair_slot_bits]
  std::uint64_t token_splits_offset;      // std::uint32_t[2 * token_count]: see VocabularyTables::split
  std::uint64_t shorter_prefixes_offset;  // std::uint32_t[token_count]: see VocabularyTables::shorter_prefix
  std::uint64_t prefix_edges_offset;      // std::uint64_t[1 << prefix_edge_slot_bits]: see prefix_edge_key
  std::uint64_t token_bytes_offset;       // the tokens' bytes, in rank order
  std::uint64_t total_size;
};

// One slot of the byte-string table. Holding the first sixteen bytes and the length
// makes a hit on a token of up to 16 bytes exact without touching the token bytes.
struct TokenSlot {
  std::uint64_t low;   // bytes 0 to 7, zero-padded
  std::uint64_t high;  // bytes 8 to 15, zero-padded
  std::uint32_t rank;
  std::uint32_t length;  // 0 marks an empty slot
  std::uint64_t unused;  // pads the slot to half a cache line
};

// A pair slot packs (left << 20 | right) << 20 | merged; all ones marks an empty slot.
inline constexpr std::uint64_t empty_pair_slot = ~std::uint64_t{0};

inline constexpr std::uint64_t pair_key(std::uint32_t left, std::uint32_t right) {
  return (std::uint64_t{left} << 20) | right;
}

// The prefixes of all tokens form a tree (a trie) whose edges are one byte long. Its
// nodes are numbered below rank_limit: a token that merging can produce (see
// VocabularyTables::split) is the node of its rank; every other prefix has a number of
// token_count or more. Single bytes are the roots. An edge slot packs (parent << 8 |
// byte) << 20 | child, with the same hashing and empty slot as pairs.
inline constexpr std::uint64_t prefix_edge_key(std::uint32_t parent, unsigned char byte) {
  return (std::uint64_t{parent} << 8) | byte;
}

}  // namespace tables_layout

// The first `length` (at most 8) bytes at `bytes` as a little-endian number, zero-padded.
// Reads only those bytes.
inline std::uint64_t load_head(const unsigned char* bytes, std::size_t length) {
  std::uint64_t value = 0;
  std::memcpy(&value, bytes, length < 8 ? length : 8);
  return value;
}

inline std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product =
      static_cast<unsigned __int128>(a ^ 0x9E3779B97F4A7C15ull) * (b ^ 0xD6E8FEB86659FD93ull);
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// The first sixteen bytes of a byte string as two zero-padded words, and its length.
struct Words {
  std::uint64_t low;
  std::uint64_t high;
  std::size_t length;
};

inline Words load_words(const unsigned char* bytes, std::size_t length) {
  return {load_head(bytes, length), length > 8 ? load_head(bytes + 8, length - 8) : 0, length};
}

// Hash of a byte string of up to 16 bytes from its words: one multiplication, no branch.
inline std::uint64_t hash_words(const Words& words) {
  return mix(words.low, words.high ^ (words.length * 0xC2B2AE3D27D4EB4Full));
}

// Hash of any byte string: hash_words of its first sixteen bytes, then the rest folded in
// eight bytes at a time, the last word overlapping the one before rather than reading
// past the end.
inline std::uint64_t hash_bytes(const unsigned char* bytes, std::size_t length) {
  std::uint64_t hash = hash_words(load_words(bytes, length));
  if (length <= 16) return hash;
  std::size_t offset = 16;
  for (; offset + 8 < length; offset += 8) hash = mix(hash ^ load_head(bytes + offset, 8), offset);
  return mix(hash ^ load_head(bytes + length - 8, 8), length);
}

inline std::uint64_t hash_pair(std::uint64_t key) { return key * 0x9E3779B97F4A7C15ull; }

// A read-only view of a checked table block. Cheap to copy; the block must outlive it.
class VocabularyTables {
 public:
  // Checks the block's header and section bounds. Fails when the block was not made by
  // this version of the generator, or is truncated. The block is the module's own build
  // output, so the checks catch a mismatched block, not a forged one.
  [[nodiscard]] static std::expected<VocabularyTables, VocabularyError> load(std::span<const std::byte> block);

  std::uint32_t token_count() const { return token_count_; }
  std::uint32_t max_token_length() const { return max_token_length_; }
  std::uint32_t byte_rank(unsigned char byte) const { return byte_ranks_[byte]; }
  // The rank of the two bytes `first`, `second`, or no_rank: merged() of their byte ranks,
  // from a small dense table (every piece's first merges look these up).
  std::uint32_t byte_pair_rank(unsigned char first, unsigned char second) const {
    return byte_pair_ranks_[first * 256 + second];
  }

  // The rank of a byte string, or no_rank.
  std::uint32_t find(const unsigned char* bytes, std::size_t length) const {
    if (length == 0 || length > max_token_length_) return no_rank;
    const Words words = load_words(bytes, length);
    return find_hashed(bytes, words, hash_bytes(bytes, length));
  }
  std::uint32_t find(std::string_view bytes) const {
    return find(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  // find() when the caller has the words and hash_bytes already (0 < length <=
  // max_token_length()). `bytes` is read only for tokens longer than 16 bytes.
  std::uint32_t find_hashed(const unsigned char* bytes, const Words& words, std::uint64_t hash) const {
    for (std::size_t index = hash >> token_shift_;; index = (index + 1) & token_mask_) {
      const tables_layout::TokenSlot& slot = token_slots_[index];
      if (slot.length == words.length && slot.low == words.low && slot.high == words.high &&
          (words.length <= 16 || same_tail(token_bytes_ + token_offsets_[slot.rank], bytes, words.length)))
        return slot.rank;
      if (slot.length == 0) return no_rank;
    }
  }

  // Asks the processor to start loading the slot where merged(left, right) begins.
  void prefetch_merged(std::uint32_t left, std::uint32_t right) const {
    __builtin_prefetch(&pair_slots_[hash_pair(tables_layout::pair_key(left, right)) >> pair_shift_]);
  }

  // The rank of the concatenation of tokens `left` and `right`, or no_rank.
  std::uint32_t merged(std::uint32_t left, std::uint32_t right) const {
    const std::uint64_t key = tables_layout::pair_key(left, right);
    std::size_t index = hash_pair(key) >> pair_shift_;
    for (;; index = (index + 1) & pair_mask_) {
      const std::uint64_t slot = pair_slots_[index];
      if ((slot >> 20) == key) return static_cast<std::uint32_t>(slot & (rank_limit - 1));
      if (slot == tables_layout::empty_pair_slot) return no_rank;
    }
  }

  // The bytes of token `rank` (rank < token_count()).
  std::string_view token(std::uint32_t rank) const {
    return {reinterpret_cast<const char*>(token_bytes_) + token_offsets_[rank], token_length(rank)};
  }
  std::size_t token_length(std::uint32_t rank) const { return token_offsets_[rank + 1] - token_offsets_[rank]; }

  // How merging forms token `rank` (rank < token_count()) from its own bytes: the two
  // tokens its last merge joins, both of lower rank. {no_rank, no_rank} for a single byte,
  // which is never formed, and for a token that merging its bytes does not produce, which
  // therefore never appears in an encoding. The generator refuses vocabularies where a
  // token is joined from one of higher rank: there merges would not happen in rank order.
  struct Split {
    std::uint32_t left;
    std::uint32_t right;
  };
  Split split(std::uint32_t rank) const { return {token_splits_[2 * rank], token_splits_[2 * rank + 1]}; }

  // The longest token that merging can produce and that is a proper prefix of token
  // `rank` (one that merging can produce): at least its first byte. no_rank for a single
  // byte.
  std::uint32_t shorter_prefix(std::uint32_t rank) const { return shorter_prefixes_[rank]; }

  // The longest token that merging can produce and that begins the `length` (> 0) bytes
  // at `bytes` (at least their first byte), and how many of those bytes decided it: any
  // text that begins with the same `decided_by` bytes begins with the same token. When
  // the end of the bytes decided it, `decided_by` is the largest std::size_t.
  struct PrefixMatch {
    std::uint32_t rank;
    std::size_t decided_by;
  };
  PrefixMatch longest_prefix_token(const unsigned char* bytes, std::size_t length) const {
    std::uint32_t node = byte_ranks_[bytes[0]];
    std::uint32_t longest = node;
    const std::size_t limit = length < max_token_length_ ? length : max_token_length_;
    for (std::size_t i = 1; i < limit; ++i) {
      node = prefix_child(node, bytes[i]);
      if (node == no_rank) return {longest, i + 1};
      if (node < token_count_) longest = node;
    }
    return {longest, limit == max_token_length_ ? limit : ~std::size_t{0}};
  }

 private:
  VocabularyTables() = default;

  // Whether bytes 16 to length (> 16) agree, compared a word at a time; the last word
  // overlaps the one before it rather than reading past the end.
  static bool same_tail(const unsigned char* a, const unsigned char* b, std::size_t length) {
    std::size_t offset = 16;
    for (; offset + 8 < length; offset += 8)
      if (load_head(a + offset, 8) != load_head(b + offset, 8)) return false;
    return load_head(a + length - 8, 8) == load_head(b + length - 8, 8);
  }

  // The node below `node` along `byte`, or no_rank.
  std::uint32_t prefix_child(std::uint32_t node, unsigned char byte) const {
    const std::uint64_t key = tables_layout::prefix_edge_key(node, byte);
    for (std::size_t index = hash_pair(key) >> prefix_edge_shift_;; index = (index + 1) & prefix_edge_mask_) {
      const std::uint64_t slot = prefix_edges_[index];
      if ((slot >> 20) == key) return static_cast<std::uint32_t>(slot & (rank_limit - 1));
      if (slot == tables_layout::empty_pair_slot) return no_rank;
    }
  }

  std::uint32_t token_count_ = 0;
  std::uint32_t max_token_length_ = 0;
  const std::uint32_t* byte_ranks_ = nullptr;
  const std::uint32_t* byte_pair_ranks_ = nullptr;
  const std::uint32_t* token_offsets_ = nullptr;
  const tables_layout::TokenSlot* token_slots_ = nullptr;
  const std::uint64_t* pair_slots_ = nullptr;
  const std::uint32_t* token_splits_ = nullptr;
  const std::uint32_t* shorter_prefixes_ = nullptr;
  const std::uint64_t* prefix_edges_ = nullptr;
  const unsigned char* token_bytes_ = nullptr;
  unsigned token_shift_ = 0;
  unsigned pair_shift_ = 0;
  unsigned prefix_edge_shift_ = 0;
  std::size_t token_mask_ = 0;
  std::size_t pair_mask_ = 0;
  std::size_t prefix_edge_mask_ = 0;
};

}  // namespace vantorel::engine
