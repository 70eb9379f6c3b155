// Memories of recently counted pieces that are not whole tokens. Text repeats its pieces
// heavily (names, indentation, keywords), and such a piece costs hundreds of nanoseconds
// of merging, mostly waiting on memory; a repeat costs a few here. Exact: the whole
// piece is the key. Bounded: a new piece replaces the oldest of its set. Not
// thread-safe: each thread keeps its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/prompt/vocabulary_tables.h"

namespace vantorel::engine {

class PieceCache {
 public:
  static constexpr std::size_t max_length = 14;

  // The remembered count of the piece whose words (length <= max_length) are `piece`, or
  // 0 when it is not remembered. `hash` is any well-mixed hash of the piece; its low bits
  // choose the set.
  std::uint32_t find(const Words& piece, std::uint64_t hash) const {
    const std::uint64_t key = tagged(piece, 0);
    for (const Entry& entry : sets_[hash & (sets_.size() - 1)].ways)
      if (entry.low == piece.low && (entry.high & ~count_mask) == key)
        return static_cast<std::uint32_t>(entry.high >> 56);
    return 0;
  }

  // Remembers `piece` as the most recent of its set, forgetting the oldest. `count` is at
  // most max_length.
  void remember(const Words& piece, std::uint64_t hash, std::uint32_t count) {
    Set& set = sets_[hash & (sets_.size() - 1)];
    set.ways[3] = set.ways[2];
    set.ways[2] = set.ways[1];
    set.ways[1] = set.ways[0];
    set.ways[0] = Entry{piece.low, tagged(piece, count)};
  }

 private:
  // A piece of up to 14 bytes leaves the top two bytes of its high word free: they hold
  // its length and count, so that four entries fit a cache line and a set is one line.
  static constexpr std::uint64_t count_mask = std::uint64_t{0xFF} << 56;
  static std::uint64_t tagged(const Words& piece, std::uint32_t count) {
    return piece.high | std::uint64_t{piece.length} << 48 | std::uint64_t{count} << 56;
  }

  struct Entry {
    std::uint64_t low = 0;
    std::uint64_t high = 0;  // length 0: empty
  };
  // Four ways to a set, so that pieces whose hashes meet rarely evict each other.
  struct alignas(64) Set {
    Entry ways[4];
  };
  // 65536 sets of four entries (4 MiB): a large source text has tens of thousands of
  // distinct pieces that are not whole tokens, and fewer places let them evict each
  // other before they repeat. Only those pieces consult it, so its size costs the
  // common path nothing; untouched sets take no memory.
  std::array<Set, 65536> sets_{};
};

// The same for pieces of 15 to 56 bytes (long names, runs of punctuation in comments),
// rarer but each costing many merges: one cache line per entry, the bytes kept whole.
class LongPieceCache {
 public:
  static constexpr std::size_t max_length = 56;

  // The remembered count of the `length` (<= max_length) bytes at `piece`, or 0.
  std::uint32_t find(const unsigned char* piece, std::size_t length, std::uint64_t hash) const {
    for (const Entry& entry : sets_[hash & (sets_.size() - 1)].ways)
      if (entry.length == length && std::memcmp(entry.bytes, piece, length) == 0) return entry.count;
    return 0;
  }

  // Remembers the piece as the most recent of its set, forgetting the older one.
  void remember(const unsigned char* piece, std::size_t length, std::uint64_t hash, std::uint32_t count) {
    Set& set = sets_[hash & (sets_.size() - 1)];
    set.ways[1] = set.ways[0];
    Entry& entry = set.ways[0];
    entry.length = static_cast<std::uint32_t>(length);
    entry.count = count;
    std::memcpy(entry.bytes, piece, length);
  }

 private:
  struct alignas(64) Entry {
    std::uint32_t length = 0;  // 0: empty
    std::uint32_t count = 0;
    unsigned char bytes[max_length] = {};
  };
  struct Set {
    Entry ways[2];
  };
  std::array<Set, 8192> sets_{};  // 1 MiB
};

}  // namespace vantorel::engine
