#include "engine/prompt/byte_pair.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <queue>
#include <vector>

namespace vantorel::engine {
namespace {

// Up to this length a piece is merged in place with a linear search for the best pair
// per merge; longer pieces (rare: long runs of one character, minified data) are
// encoded by a search.
constexpr std::size_t short_piece_limit = 64;

// Merges on small arrays. Each token stays at the position of its first byte, linked to
// its neighbours; `keys[i]` orders the pair that begins at position i by its rank and then
// its position, so that the smallest key is the pair to merge (the lowest rank, the
// leftmost on a tie) and finding it is a plain minimum, without branches to mispredict.
std::uint64_t merge_short(const VocabularyTables& tables, const unsigned char* bytes, std::size_t length) {
  constexpr std::uint32_t no_pair = ~std::uint32_t{0};
  constexpr unsigned position_bits = 6;  // short_piece_limit positions
  const auto key = [](std::uint32_t rank, std::size_t position) {
    return rank == no_rank ? no_pair : rank << position_bits | static_cast<std::uint32_t>(position);
  };
  std::uint32_t ranks[short_piece_limit];
  std::uint32_t keys[short_piece_limit];
  std::uint8_t next[short_piece_limit];
  std::uint8_t previous[short_piece_limit];
  for (std::size_t i = 0; i < length; ++i) {
    ranks[i] = tables.byte_rank(bytes[i]);
    next[i] = static_cast<std::uint8_t>(i + 1);
    previous[i] = static_cast<std::uint8_t>(i - 1);
    keys[i] = i + 1 < length ? key(tables.byte_pair_rank(bytes[i], bytes[i + 1]), i) : no_pair;
  }
  // Each merge waits for two pair lookups in a table too big for the processor's caches;
  // request the slots that merging any current pair would need, so that they load together.
  for (std::size_t i = 0; i + 1 < length; ++i) {
    if (keys[i] == no_pair) continue;
    if (i > 0) tables.prefetch_merged(ranks[i - 1], keys[i] >> position_bits);
    if (i + 2 < length) tables.prefetch_merged(keys[i] >> position_bits, ranks[i + 2]);
  }
  std::uint64_t count = length;
  for (;;) {
    std::uint32_t best_key = no_pair;
    for (std::size_t i = 0; i < length; ++i) best_key = std::min(best_key, keys[i]);
    if (best_key == no_pair) break;
    const std::size_t best = best_key & ((1u << position_bits) - 1);
    const std::size_t gone = next[best];
    ranks[best] = best_key >> position_bits;
    keys[gone] = no_pair;
    next[best] = next[gone];
    if (next[best] < length) previous[next[best]] = static_cast<std::uint8_t>(best);
    --count;
    keys[best] = next[best] < length ? key(tables.merged(ranks[best], ranks[next[best]]), best) : no_pair;
    if (best > 0) keys[previous[best]] = key(tables.merged(ranks[previous[best]], ranks[best]), previous[best]);
  }
  return count;
}

// Long pieces are encoded by a search instead of merging, in time close to linear in
// their length whatever they hold: a few lookups in small, hot tables per byte, where
// merging with a heap pays several heap operations per merge and nearly as many merges
// as bytes.
//
// Why the search is exact. Call tokens a and b compatible when merging the bytes of a
// followed by those of b ends in exactly [a, b]. A sequence of tokens that spells a text
// is the text's encoding if and only if every token is one that merging its own bytes
// produces, and every two neighbours are compatible. (Merging always takes the lowest
// ranked pair anywhere, so within any stretch of the text it makes the merges it would
// make on that stretch alone, for as long as no merge crosses the stretch's ends. Applied
// to each final token and to each two neighbours, this gives "only if"; applied to the
// tokens of a sequence with both properties, it shows that no merge ever crosses their
// borders, which gives "if".) So the encoding is the only such sequence, and every prefix
// of it is the encoding of the text it spells.
//
// The search extends a sequence of compatible tokens from the start of the piece, trying
// at each position the longest token that begins there first (usually the right one),
// then shorter ones; when none fits, it takes the last token back and tries shorter ones
// in its place. Since the sequence reaching a position is always that prefix's encoding,
// a position from which the search once failed to go on can be marked and never entered
// again: each position is left at most once, trying at most the tokens that begin there.

// Whether merging the bytes of token `left` followed by those of token `right` gives back
// [left, right]; both are tokens that merging produces.
//
// Merges happen in rank order. Each merge forms a token as merging its own bytes does
// (the argument above), so from two tokens of lower rank (the vocabulary generator checks
// that of every token); hence a merge never leaves a pair of lower rank behind, since that
// pair would be merged next and form a token from one of higher rank. So on its own side,
// `left` forms the chain of tokens that end at the border (`left`, the right part of its
// split, that part's right part, and so on down to a single byte) at the times their
// ranks give, and `right` the chain that begins there. Walking both chains back from
// (left, right), each pair of tokens across the border stands from when the later of
// them formed until the next token of either chain forms; if the pair joins to a token
// before that, merging joins it across the border. Among equal ranks the leftmost merge
// goes first, so a join of the same rank as the next token of the left chain comes too
// late, and one of the same rank as the next token of the right chain comes in time.
bool compatible(const VocabularyTables& tables, std::uint32_t left, std::uint32_t right) {
  std::uint32_t limit = no_rank;  // the pair at the border stays until this rank: forever
  for (;;) {
    if (tables.merged(left, right) < limit) return false;
    const VocabularyTables::Split left_split = tables.split(left);
    const VocabularyTables::Split right_split = tables.split(right);
    const bool left_formed = left_split.left != no_rank;  // single bytes are there from the start
    const bool right_formed = right_split.left != no_rank;
    if (!left_formed && !right_formed) return true;
    // Step back past whichever formed last: on equal ranks, the right one.
    if (left_formed && (!right_formed || left > right)) {
      limit = left;
      left = left_split.right;
    } else {
      limit = right + 1;
      right = right_split.left;
    }
  }
}

// The longest token at each position of a piece. It remembers its last answer: in a run
// of one character, or text that repeats with the period of its tokens, the bytes that
// decided that answer come again, and comparing them is cheaper than walking the prefix
// tree again.
class LongestTokens {
 public:
  LongestTokens(const VocabularyTables& tables, const unsigned char* bytes, std::size_t length)
      : tables_(tables), bytes_(bytes), length_(length) {}

  std::uint32_t at(std::size_t position) {
    const std::size_t left = length_ - position;
    if (last_.decided_by <= left && std::memcmp(bytes_ + position, last_bytes_, last_.decided_by) == 0)
      return last_.rank;
    last_ = tables_.longest_prefix_token(bytes_ + position, left);
    last_bytes_ = bytes_ + position;
    return last_.rank;
  }

 private:
  const VocabularyTables& tables_;
  const unsigned char* bytes_;
  std::size_t length_;
  VocabularyTables::PrefixMatch last_{no_rank, ~std::size_t{0}};  // none yet
  const unsigned char* last_bytes_ = nullptr;
};

std::uint64_t count_by_search(const VocabularyTables& tables, const unsigned char* bytes, std::size_t length) {
  std::vector<std::uint32_t> tokens;
  std::vector<std::uint64_t> failed((length >> 6) + 1);  // one bit per position
  const auto has_failed = [&](std::size_t position) { return (failed[position >> 6] >> (position & 63)) & 1; };
  // Runs ask about the same pair at every step.
  std::uint32_t asked_left = no_rank;
  std::uint32_t asked_right = no_rank;
  bool answer = false;
  const auto fits_after = [&](std::uint32_t left, std::uint32_t right) {
    if (left != asked_left || right != asked_right) {
      asked_left = left;
      asked_right = right;
      answer = compatible(tables, left, right);
    }
    return answer;
  };

  LongestTokens longest(tables, bytes, length);
  std::size_t position = 0;
  std::uint32_t candidate = longest.at(0);
  while (position < length) {
    const std::size_t end = position + tables.token_length(candidate);
    if (!has_failed(end) && (tokens.empty() || fits_after(tokens.back(), candidate))) {
      tokens.push_back(candidate);
      position = end;
      if (position < length) candidate = longest.at(position);
    } else if (const std::uint32_t shorter = tables.shorter_prefix(candidate); shorter != no_rank) {
      candidate = shorter;
    } else {
      // Nothing can follow the last token here. The sequence is never empty, since the
      // encoding's own positions are never marked and its first token always fits; a
      // table that broke that reasoning must still not make the search read out of bounds.
      if (tokens.empty()) return count_piece_tokens_by_merging(tables, bytes, length);
      failed[position >> 6] |= std::uint64_t{1} << (position & 63);
      candidate = tokens.back();  // its end has failed now: the next round goes on to shorter ones
      tokens.pop_back();
      position -= tables.token_length(candidate);
    }
  }
  return tokens.size();
}

}  // namespace

std::uint64_t count_piece_tokens(const VocabularyTables& tables, const unsigned char* bytes, std::size_t length) {
  if (length <= 1) return length;
  if (length <= short_piece_limit) return merge_short(tables, bytes, length);
  return count_by_search(tables, bytes, length);
}

// Merges on a doubly linked list of tokens with a min-heap of candidate pairs keyed by
// (rank, position), so the heap's top is the lowest rank, leftmost on a tie. Entries
// are not removed when a merge changes a pair; they are skipped when popped if the pair
// at their position no longer has their rank. That check is exact: tokens only grow, so
// the pair starting at a position never returns to an earlier, shorter form.
std::uint64_t count_piece_tokens_by_merging(const VocabularyTables& tables, const unsigned char* bytes,
                                            std::size_t length) {
  if (length <= 1) return length;
  constexpr std::size_t none = ~std::size_t{0};
  constexpr unsigned position_bits = 44;  // ranks take the 20 bits above the position
  std::vector<std::uint32_t> ranks(length);
  std::vector<std::uint32_t> pair_ranks(length, no_rank);
  std::vector<std::size_t> next(length);
  std::vector<std::size_t> previous(length);
  std::vector<std::uint64_t> candidates;
  for (std::size_t i = 0; i < length; ++i) {
    ranks[i] = tables.byte_rank(bytes[i]);
    next[i] = i + 1 < length ? i + 1 : none;
    previous[i] = i > 0 ? i - 1 : none;
  }
  const auto key = [](std::uint32_t rank, std::size_t position) {
    return (std::uint64_t{rank} << position_bits) | position;
  };
  const auto update_pair = [&](std::size_t position) {
    const std::size_t right = next[position];
    pair_ranks[position] = right == none ? no_rank : tables.merged(ranks[position], ranks[right]);
    if (pair_ranks[position] != no_rank) candidates.push_back(key(pair_ranks[position], position));
  };
  for (std::size_t i = 0; i + 1 < length; ++i) update_pair(i);
  std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> heap(std::greater<>{},
                                                                                      std::move(candidates));
  candidates.clear();

  std::uint64_t count = length;
  while (!heap.empty()) {
    const std::uint64_t top = heap.top();
    heap.pop();
    const std::size_t position = top & ((std::uint64_t{1} << position_bits) - 1);
    const std::uint32_t rank = static_cast<std::uint32_t>(top >> position_bits);
    if (pair_ranks[position] != rank) continue;  // stale: this pair has changed or is gone
    const std::size_t right = next[position];
    ranks[position] = rank;
    pair_ranks[right] = no_rank;  // the right token is gone
    next[position] = next[right];
    if (next[right] != none) previous[next[right]] = position;
    --count;
    update_pair(position);
    if (previous[position] != none) update_pair(previous[position]);
    for (const std::uint64_t candidate : candidates) heap.push(candidate);
    candidates.clear();
  }
  return count;
}

std::uint64_t count_piece_tokens_simply(const VocabularyTables& tables, const unsigned char* bytes,
                                        std::size_t length) {
  // Joins by bytes, as the reference encoder does, rather than through the pair table.
  std::vector<std::size_t> starts(length + 1);
  for (std::size_t i = 0; i <= length; ++i) starts[i] = i;
  const auto rank_of = [&](std::size_t i) {  // of joining parts i and i + 1
    if (i + 2 >= starts.size()) return no_rank;
    return tables.find(bytes + starts[i], starts[i + 2] - starts[i]);
  };
  while (starts.size() > 2) {
    std::size_t best = 0;
    std::uint32_t best_rank = no_rank;
    for (std::size_t i = 0; i + 2 < starts.size(); ++i) {
      const std::uint32_t rank = rank_of(i);
      if (rank < best_rank) {
        best_rank = rank;
        best = i;
      }
    }
    if (best_rank == no_rank) break;
    starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(best) + 1);
  }
  return starts.size() - 1;
}

}  // namespace vantorel::engine
