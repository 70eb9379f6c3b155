#include "engine/prompt/vocabulary_tables_builder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vantorel::engine {
namespace {

using tables_layout::Header;
using tables_layout::TokenSlot;

// At least twice as many slots as keys: the load stays at or under one half, so a probe
// for an absent key (the common case for pairs) usually ends in the first cache line.
unsigned slot_bits_for(std::size_t count) {
  return static_cast<unsigned>(std::bit_width(std::max<std::size_t>(count, 1) * 2 - 1));
}

std::size_t align_up(std::size_t value, std::size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

const unsigned char* bytes_of(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

class TokenTable {
 public:
  TokenTable(unsigned bits, const std::vector<std::string>& tokens)
      : bits_(bits), slots_(std::size_t{1} << bits), tokens_(tokens) {}

  // False when the token is already present.
  bool insert(const std::string& token, std::uint32_t rank) {
    const std::size_t index = slot_of(token);
    if (slots_[index].length != 0) return false;
    const Words words = load_words(bytes_of(token), token.size());
    slots_[index] = TokenSlot{words.low, words.high, rank, static_cast<std::uint32_t>(token.size()), 0};
    return true;
  }

  std::uint32_t find(std::string_view token) const {
    const TokenSlot& slot = slots_[slot_of(token)];
    return slot.length == 0 ? no_rank : slot.rank;
  }

  unsigned bits() const { return bits_; }
  const std::vector<TokenSlot>& slots() const { return slots_; }

 private:
  // The slot holding `token`, or the empty slot where it would go.
  std::size_t slot_of(std::string_view token) const {
    const auto* data = reinterpret_cast<const unsigned char*>(token.data());
    std::size_t index = hash_bytes(data, token.size()) >> (64 - bits_);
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
  std::vector<std::pair<std::uint64_t, std::uint32_t>> pairs;
  for (std::uint32_t rank = 0; rank < tokens.size(); ++rank) {
    const std::string_view token = tokens[rank];
    for (std::size_t split = 1; split < token.size(); ++split) {
      const std::uint32_t left = table.find(token.substr(0, split));
      if (left == no_rank) continue;
      const std::uint32_t right = table.find(token.substr(split));
      if (right != no_rank) pairs.emplace_back(tables_layout::pair_key(left, right), rank);
    }
  }
  return pairs;
}

std::vector<std::uint64_t> pair_slots(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& pairs,
                                      unsigned bits) {
  std::vector<std::uint64_t> slots(std::size_t{1} << bits, tables_layout::empty_pair_slot);
  for (const auto& [key, rank] : pairs) {
    std::size_t index = hash_pair(key) >> (64 - bits);
    while (slots[index] != tables_layout::empty_pair_slot) index = (index + 1) & (slots.size() - 1);
    slots[index] = (key << 20) | rank;
  }
  return slots;
}

template <class T>
void put(std::string& block, std::size_t offset, const T* items, std::size_t count) {
  std::memcpy(block.data() + offset, items, count * sizeof(T));
}

}  // namespace

std::expected<std::string, VocabularyError> build_vocabulary_tables(const std::vector<std::string>& tokens) {
  if (tokens.empty() || tokens.size() >= rank_limit)
    return std::unexpected(VocabularyError{"vocabulary: token count out of range"});
  TokenTable table(slot_bits_for(tokens.size()), tokens);
  std::size_t max_length = 0;
  std::vector<std::uint32_t> offsets{0};
  for (std::uint32_t rank = 0; rank < tokens.size(); ++rank) {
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

  Header header{};
  header.magic = tables_layout::magic;
  header.version = tables_layout::version;
  header.token_count = static_cast<std::uint32_t>(tokens.size());
  header.max_token_length = static_cast<std::uint32_t>(max_length);
  header.pair_count = static_cast<std::uint32_t>(pairs.size());
  header.token_slot_bits = table.bits();
  header.pair_slot_bits = pair_bits;
  // Big tables first, each on a cache line of its own.
  std::size_t offset = align_up(sizeof(Header), 64);
  header.token_slots_offset = offset;
  offset = align_up(offset + table.slots().size() * sizeof(TokenSlot), 64);
  header.pair_slots_offset = offset;
  offset = align_up(offset + pair_table.size() * sizeof(std::uint64_t), 64);
  header.byte_ranks_offset = offset;
  offset = align_up(offset + sizeof(byte_ranks), 64);
  header.byte_pair_ranks_offset = offset;
  offset = align_up(offset + byte_pair_ranks.size() * sizeof(std::uint32_t), 64);
  header.token_offsets_offset = offset;
  offset = align_up(offset + offsets.size() * sizeof(std::uint32_t), 64);
  header.token_bytes_offset = offset;
  header.total_size = align_up(offset + offsets.back(), 64);

  std::string block(header.total_size, '\0');
  put(block, 0, &header, 1);
  put(block, header.token_slots_offset, table.slots().data(), table.slots().size());
  put(block, header.pair_slots_offset, pair_table.data(), pair_table.size());
  put(block, header.byte_ranks_offset, byte_ranks, 256);
  put(block, header.byte_pair_ranks_offset, byte_pair_ranks.data(), byte_pair_ranks.size());
  put(block, header.token_offsets_offset, offsets.data(), offsets.size());
  for (std::uint32_t rank = 0; rank < tokens.size(); ++rank)
    put(block, header.token_bytes_offset + offsets[rank], tokens[rank].data(), tokens[rank].size());
  return block;
}

}  // namespace vantorel::engine
