// Byte-pair encoding of one piece: start from its single bytes and repeatedly join the
// adjacent pair whose joined bytes have the lowest rank (the leftmost such pair on a tie)
// until no adjacent pair is a token. Only the number of resulting tokens is needed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/prompt/vocabulary_tables.h"

namespace vantorel::engine {

// Number of tokens of the `length` bytes at `bytes`. Never fails; at least 1 when
// `length` is not 0. Time grows about linearly in the length, whatever the bytes.
std::uint64_t count_piece_tokens(const VocabularyTables& tables, const unsigned char* bytes, std::size_t length);

// The same count by merging with a heap of candidate pairs, in time n log n in the
// length: the reference that tests hold the search for long pieces to.
std::uint64_t count_piece_tokens_by_merging(const VocabularyTables& tables, const unsigned char* bytes,
                                            std::size_t length);

// The same count by the plain quadratic method: the reference that tests hold the
// faster paths to.
std::uint64_t count_piece_tokens_simply(const VocabularyTables& tables, const unsigned char* bytes, std::size_t length);

}  // namespace vantorel::engine
