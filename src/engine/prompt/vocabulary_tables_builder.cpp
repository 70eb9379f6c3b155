/*
 * Validates a rank-indexed token list and packs its lookup tables into one string block described
 * by a Header. A TokenTable of all tokens is built first, and every later step looks strings up in
 * it. Those steps are: ranks of single bytes and byte pairs, a hashed pair table mapping (left,
 * right) to the joined token, each token's last merge split, and a prefix tree with shorter-prefix
 * links. Each region is then given a 64-byte-aligned offset and copied into a zero-filled block.
 * The prefix-tree step reads the splits, and both rely on every single byte being a token, so the
 * order of steps matters.
 */
#include "engine/prompt/vocabulary_tables_builder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace vantorel::engine {
namespace {

using tables_layout::Header;
using tables_layout::TokenSlot;

// At least twice as many slots as keys: the load stays at or under one half, so a probe
// for an absent key (the common case for pairs) usually ends in the first cache line.
unsigned slot_bits_for(std::size_t count) {
  // Example: 3 keys give bit_width(5) = 3, so 8 slots; 4 keys give bit_width(7) = 3, also 8; 5
  // keys give 4 bits, so 16. Zero keys are treated as one, giving 1 bit, so the shift by 64 - bits
  // in the lookups stays below 64.
  return static_cast<unsigned>(std::bit_width(std::max<std::size_t>(count, 1) * 2 - 1));
}

std::size_t align_up(std::size_t value, std::size_t alignment) {
  // Rounds up to a multiple of alignment, e.g. align_up(100, 64) = 128, while 128 stays 128.
  return (value + alignment - 1) / alignment * alignment;
}

const unsigned char* bytes_of(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// An open-addressing, linear-probing table of TokenSlot. A slot with length 0 is empty, which is
// why empty tokens must be rejected before insertion. It keeps a reference to the token list to
// compare full strings, so that list must outlive it.
class TokenTable {
 public:
  // The slot count is a power of two, so probing wraps with a mask instead of a modulo.
  TokenTable(unsigned bits, const std::vector<std::string>& tokens)
      : bits_(bits), slots_(std::size_t{1} << bits), tokens_(tokens) {}

  // False when the token is already present.
  bool insert(const std::string& token, std::uint32_t rank) {
    const std::size_t index = slot_of(token);
    // slot_of stops at a slot already holding an equal string, so a non-empty slot here means a
    // duplicate.
    if (slots_[index].length != 0) return false;
    const Words words = load_words(bytes_of(token), token.size());
    slots_[index] = TokenSlot{words.low, words.high, rank, static_cast<std::uint32_t>(token.size()), 0};
    return true;
  }

  std::uint32_t find(std::string_view token) const {
    const TokenSlot& slot = slots_[slot_of(token)];
    // Absent tokens end on an empty slot and yield no_rank.
    return slot.length == 0 ? no_rank : slot.rank;
  }

  unsigned bits() const { return bits_; }
  const std::vector<TokenSlot>& slots() const { return slots_; }

 private:
  // The slot holding `token`, or the empty slot where it would go.
  std::size_t slot_of(std::string_view token) const {
    const auto* data = reinterpret_cast<const unsigned char*>(token.data());
    // The index is taken from the top bits of the 64-bit hash.
    std::size_t index = hash_bytes(data, token.size()) >> (64 - bits_);
    // The loop ends because at most half the slots are full, so an empty one is always reached.
    // Occupied slots are matched by comparing against the token text stored under their rank.
    for (; slots_[index].length != 0; index = (index + 1) & (slots_.size() - 1))
      if (tokens_[slots_[index].rank] == token) break;
    return index;
  }

  unsigned bits_;
  std::vector<TokenSlot> slots_;
  const std::vector<std::string>& tokens_;
};

// Every way of writing a token as two tokens, as (left, right) -> token. Byte-pair
// merging only ever joins two adjacent tokens, so this table answers each of its lookups.
std::vector<std::pair<std::uint64_t, std::uint32_t>> token_pairs(const std::vector<std::string>& tokens,
                                                                 const TokenTable& table) {
  // Each (left, right) key names exactly one string, and tokens are unique, so no key is emitted
  // twice. Single-byte tokens yield no pairs.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> pairs;
  for (std::uint32_t rank = 0; rank < tokens.size(); ++rank) {
    const std::string_view token = tokens[rank];
    // Example: "abc" is tried as "a"+"bc" and "ab"+"c", and each split whose two halves are both
    // tokens becomes a pair.
    for (std::size_t split = 1; split < token.size(); ++split) {
      const std::uint32_t left = table.find(token.substr(0, split));
      if (left == no_rank) continue;
      const std::uint32_t right = table.find(token.substr(split));
      if (right != no_rank) pairs.emplace_back(tables_layout::pair_key(left, right), rank);
    }
  }
  return pairs;
}

// An open-addressing table of (key << 20 | value) slots, keys hashed by hash_pair: the
// layout of both the pair table and the prefix tree's edges.
std::vector<std::uint64_t> pair_slots(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& pairs,
                                      unsigned bits) {
  std::vector<std::uint64_t> slots(std::size_t{1} << bits, tables_layout::empty_pair_slot);
  for (const auto& [key, rank] : pairs) {
    // Collisions probe linearly. The value field takes the low 20 bits, so ranks and node ids must
    // stay below the 20-bit limit checked elsewhere.
    std::size_t index = hash_pair(key) >> (64 - bits);
    while (slots[index] != tables_layout::empty_pair_slot) index = (index + 1) & (slots.size() - 1);
    slots[index] = (key << 20) | rank;
  }
  return slots;
}

using Split = VocabularyTables::Split;
constexpr Split no_split{no_rank, no_rank};

// The last merge of byte-pair merging `token`'s own bytes (lowest rank first, leftmost on
// a tie, by the plain quadratic method), or nullopt when that stops short of the token.
std::optional<Split> last_merge(std::string_view token, const TokenTable& table) {
  // starts holds the boundaries of the current parts, so there are starts.size() - 1 parts,
  // beginning as single bytes.
  std::vector<std::size_t> starts(token.size() + 1);
  for (std::size_t i = 0; i < starts.size(); ++i) starts[i] = i;
  const auto part = [&](std::size_t i) { return token.substr(starts[i], starts[i + 1] - starts[i]); };
  // Each round joins the adjacent pair whose joined text has the lowest rank; the strict
  // comparison keeps the leftmost on a tie.
  while (starts.size() > 3) {
    std::size_t best = 0;
    std::uint32_t best_rank = no_rank;
    for (std::size_t i = 0; i + 2 < starts.size(); ++i) {
      const std::uint32_t rank = table.find(token.substr(starts[i], starts[i + 2] - starts[i]));
      if (rank < best_rank) {
        best_rank = rank;
        best = i;
      }
    }
    if (best_rank == no_rank) return std::nullopt;
    // Erasing the boundary between the two parts joins them. Example: for "abc" with "bc" ranked
    // below "ab", {0,1,2,3} becomes {0,1,3}, so the parts are "a" and "bc".
    starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(best) + 1);
  }
  // A two-byte token skips the loop and splits into its two byte ranks, which the builder has
  // already checked are all tokens.
  return Split{table.find(part(0)), table.find(part(1))};
}

// split() of every token (see vocabulary_tables.h). Fails when a token is joined from one
// of higher rank.
std::expected<std::vector<Split>, VocabularyError> token_splits(const std::vector<std::string>& tokens,
                                                                const TokenTable& table) {
  // Single-byte tokens, and tokens whose merging stops short, keep no_split.
  std::vector<Split> splits(tokens.size(), no_split);
  for (std::uint32_t rank = 0; rank < tokens.size(); ++rank) {
    if (tokens[rank].size() < 2) continue;
    const std::optional<Split> split = last_merge(tokens[rank], table);
    if (!split) continue;
    // Single-byte parts are exempt from the rank test.
    for (const std::uint32_t part : {split->left, split->right})
      if (tokens[part].size() > 1 && part > rank)
        return std::unexpected(VocabularyError{"vocabulary: token of rank " + std::to_string(rank) +
                                               " is joined from one of higher rank"});
    splits[rank] = *split;
  }
  return splits;
}

// The prefix tree of the tokens (see prefix_edge_key in vocabulary_tables.h): its edges as
// (key, child) and, for each token that merging produces, the longest such token that is
// a proper prefix of it.
struct PrefixTree {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> edges;
  std::vector<std::uint32_t> shorter_prefixes;
};

std::expected<PrefixTree, VocabularyError> prefix_tree(const std::vector<std::string>& tokens,
                                                       const std::vector<Split>& splits) {
  // A token counts as producible when it is one byte or merging its bytes reaches it.
  const auto producible = [&](std::uint32_t rank) { return tokens[rank].size() == 1 || splits[rank].left != no_rank; };
  // The map holds views into the token strings, so the token list must stay unchanged while it is
  // in use.
  std::unordered_map<std::string_view, std::uint32_t> nodes;
  // Producible tokens are inserted first so that they keep their rank as node id. Other prefixes,
  // including non-producible tokens, get fresh ids from tokens.size() upward.
  for (std::uint32_t rank = 0; rank < tokens.size(); ++rank)
    if (producible(rank)) nodes.emplace(tokens[rank], rank);
  auto next_node = static_cast<std::uint32_t>(tokens.size());
  for (const std::string& token : tokens)
    for (std::size_t length = 2; length <= token.size(); ++length)
      if (nodes.emplace(std::string_view(token).substr(0, length), next_node).second) ++next_node;
  PrefixTree tree;
  for (const auto& [prefix, node] : nodes)
    if (prefix.size() > 1)
      tree.edges.emplace_back(tables_layout::prefix_edge_key(nodes.at(prefix.substr(0, prefix.size() - 1)),
                                                             static_cast<unsigned char>(prefix.back())),
                              node);
  // unordered_map iteration order is unspecified, and insertion order decides where pair_slots
  // places colliding keys.
  std::sort(tree.edges.begin(), tree.edges.end());  // the same block from build to build
  // Node ids at or past rank_limit would not fit the 20-bit value field of an edge slot.
  if (next_node >= rank_limit) return std::unexpected(VocabularyError{"vocabulary: too many token prefixes"});
  tree.shorter_prefixes.assign(tokens.size(), no_rank);
  for (std::uint32_t rank = 0; rank < tokens.size(); ++rank) {
    if (!producible(rank)) continue;
    // A one-byte token starts at length 0 and skips the loop. For longer tokens the one-byte
    // prefix is always a producible byte token, so a link is always found. Example: for "abcd",
    // where "abc" is not a producible token but "ab" is, the link is the rank of "ab".
    for (std::size_t length = tokens[rank].size() - 1; length >= 1; --length) {
      const std::uint32_t node = nodes.at(std::string_view(tokens[rank]).substr(0, length));
      if (node < tokens.size()) {
        tree.shorter_prefixes[rank] = node;
        break;
      }
    }
  }
  return tree;
}

template <class T>
void put(std::string& block, std::size_t offset, const T* items, std::size_t count) {
  // Copies raw object bytes, so T must be trivially copyable and the block must already be large
  // enough.
  std::memcpy(block.data() + offset, items, count * sizeof(T));
}

}  // namespace

std::expected<std::string, VocabularyError> build_vocabulary_tables(const std::vector<std::string>& tokens) {
  // Ranks, and the extra prefix node ids, must fit below rank_limit.
  if (tokens.empty() || tokens.size() >= rank_limit)
    return std::unexpected(VocabularyError{"vocabulary: token count out of range"});
  TokenTable table(slot_bits_for(tokens.size()), tokens);
  std::size_t max_length = 0;
  // offsets[rank] is where that token's bytes start. It has one more entry than there are tokens,
  // and offsets.back() is the total byte count.
  std::vector<std::uint32_t> offsets{0};
  for (std::uint32_t rank = 0; rank < tokens.size(); ++rank) {
    // Checked before insert, because a zero length marks an empty slot.
    if (tokens[rank].empty()) return std::unexpected(VocabularyError{"vocabulary: empty token"});
    if (!table.insert(tokens[rank], rank))
      return std::unexpected(VocabularyError{"vocabulary: token of rank " + std::to_string(rank) + " repeated"});
    max_length = std::max(max_length, tokens[rank].size());
    offsets.push_back(static_cast<std::uint32_t>(offsets.back() + tokens[rank].size()));
  }
  std::uint32_t byte_ranks[256];
  for (unsigned byte = 0; byte < 256; ++byte) {
    byte_ranks[byte] = table.find(std::string(1, static_cast<char>(byte)));
    if (byte_ranks[byte] == no_rank)
      return std::unexpected(VocabularyError{"vocabulary: byte " + std::to_string(byte) + " is not a token"});
  }
  std::vector<std::uint32_t> byte_pair_ranks(256 * 256);
  for (unsigned pair = 0; pair < byte_pair_ranks.size(); ++pair)
    byte_pair_ranks[pair] = table.find(std::string{static_cast<char>(pair >> 8), static_cast<char>(pair & 0xFF)});
  const auto pairs = token_pairs(tokens, table);
  const unsigned pair_bits = slot_bits_for(pairs.size());
  const std::vector<std::uint64_t> pair_table = pair_slots(pairs, pair_bits);
  // token_splits depends on byte_ranks having proven that every byte is a token.
  const auto splits = token_splits(tokens, table);
  if (!splits) return std::unexpected(splits.error());
  const auto tree = prefix_tree(tokens, *splits);
  if (!tree) return std::unexpected(tree.error());
  const unsigned prefix_edge_bits = slot_bits_for(tree->edges.size());
  const std::vector<std::uint64_t> prefix_edges = pair_slots(tree->edges, prefix_edge_bits);

  // Value-initialized, so padding and any unset fields are written as zeros.
  Header header{};
  header.magic = tables_layout::magic;
  header.version = tables_layout::version;
  header.token_count = static_cast<std::uint32_t>(tokens.size());
  header.max_token_length = static_cast<std::uint32_t>(max_length);
  header.pair_count = static_cast<std::uint32_t>(pairs.size());
  header.token_slot_bits = table.bits();
  header.pair_slot_bits = pair_bits;
  header.prefix_edge_slot_bits = prefix_edge_bits;
  header.prefix_edge_count = static_cast<std::uint32_t>(tree->edges.size());
  // Big tables first, each on a cache line of its own.
  std::size_t offset = align_up(sizeof(Header), 64);
  header.token_slots_offset = offset;
  offset = align_up(offset + table.slots().size() * sizeof(TokenSlot), 64);
  header.pair_slots_offset = offset;
  offset = align_up(offset + pair_table.size() * sizeof(std::uint64_t), 64);
  header.prefix_edges_offset = offset;
  offset = align_up(offset + prefix_edges.size() * sizeof(std::uint64_t), 64);
  header.token_splits_offset = offset;
  offset = align_up(offset + splits->size() * sizeof(Split), 64);
  header.shorter_prefixes_offset = offset;
  offset = align_up(offset + tree->shorter_prefixes.size() * sizeof(std::uint32_t), 64);
  header.byte_ranks_offset = offset;
  offset = align_up(offset + sizeof(byte_ranks), 64);
  header.byte_pair_ranks_offset = offset;
  offset = align_up(offset + byte_pair_ranks.size() * sizeof(std::uint32_t), 64);
  header.token_offsets_offset = offset;
  offset = align_up(offset + offsets.size() * sizeof(std::uint32_t), 64);
  header.token_bytes_offset = offset;
  header.total_size = align_up(offset + offsets.back(), 64);

  // Zero-filled, so the gaps left by alignment are zeros.
  std::string block(header.total_size, '\0');
  put(block, 0, &header, 1);
  put(block, header.token_slots_offset, table.slots().data(), table.slots().size());
  put(block, header.pair_slots_offset, pair_table.data(), pair_table.size());
  put(block, header.prefix_edges_offset, prefix_edges.data(), prefix_edges.size());
  put(block, header.token_splits_offset, splits->data(), splits->size());
  put(block, header.shorter_prefixes_offset, tree->shorter_prefixes.data(), tree->shorter_prefixes.size());
  put(block, header.byte_ranks_offset, byte_ranks, 256);
  put(block, header.byte_pair_ranks_offset, byte_pair_ranks.data(), byte_pair_ranks.size());
  put(block, header.token_offsets_offset, offsets.data(), offsets.size());
  for (std::uint32_t rank = 0; rank < tokens.size(); ++rank)
    put(block, header.token_bytes_offset + offsets[rank], tokens[rank].data(), tokens[rank].size());
  return block;
}

}  // namespace vantorel::engine
