// A small memory of recently counted pieces. Text repeats its pieces heavily (names,
// indentation, keywords), and a piece that is not one whole token costs hundreds of
// nanoseconds of merging, mostly waiting on memory; a repeat costs a few here. Exact:
// the whole piece (at most 16 bytes) is the key. Direct-mapped; a new piece replaces
// whatever held its slot. Not thread-safe: each thread keeps its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/prompt/vocabulary_tables.h"

namespace vantorel::engine {

class PieceCache {
 public:
  static constexpr std::size_t max_length = 16;

  // The remembered count of the piece whose words (length <= max_length) are `piece`, or
  // 0 when it is not remembered. `hash` is any well-mixed hash of the piece; its low bits
  // choose the slot.
  std::uint32_t find(const Words& piece, std::uint64_t hash) const {
    const Entry& entry = entries_[hash & (entries_.size() - 1)];
    const bool same = entry.length == piece.length && entry.low == piece.low && entry.high == piece.high;
    return same ? entry.count : 0;
  }

  void remember(const Words& piece, std::uint64_t hash, std::uint32_t count) {
    entries_[hash & (entries_.size() - 1)] = Entry{piece.low, piece.high, static_cast<std::uint32_t>(piece.length), count};
  }

 private:
  struct Entry {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::uint32_t length = 0;  // 0: empty
    std::uint32_t count = 0;
  };
  // 131072 entries of 24 bytes (3 MiB): a large source text has tens of thousands of
  // distinct pieces that are not whole tokens, and a smaller table lets them evict each
  // other before they repeat. Only those pieces consult it, so its size costs the
  // common path nothing; untouched entries take no memory.
  std::array<Entry, 131072> entries_{};
};

}  // namespace vantorel::engine
