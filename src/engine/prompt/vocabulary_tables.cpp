/*
 * Checks an embedded table block and builds a VocabularyTables view that points into it. load
 * checks the block's size and alignment, the header's identity and total size, then the slot table
 * sizes and each section's alignment and bounds through section_fits. Only after that does it set
 * the pointers, shifts and masks, followed by two small reads of the data itself. The view holds
 * pointers into the block, not copies of its tables.
 */
#include "engine/prompt/vocabulary_tables.h"

namespace vantorel::engine {
namespace {

using tables_layout::Header;

// Whether `count` items of `size` bytes, aligned to `alignment`, fit at `offset`.
bool section_fits(const Header& header, std::uint64_t offset, std::uint64_t count, std::uint64_t size,
                  std::uint64_t alignment) {
  // Testing offset against total_size first keeps the subtraction from wrapping, and dividing the
  // space left by size instead of multiplying count by size keeps a large count from overflowing:
  // total 1000, offset 992 and size 4 allow at most 2 items.
  if (offset % alignment != 0 || offset > header.total_size) return false;
  return count <= (header.total_size - offset) / size;
}

}  // namespace

std::expected<VocabularyTables, VocabularyError> VocabularyTables::load(std::span<const std::byte> block) {
  // The block is embedded with 64-byte alignment; anything else was not made for us.
  if (block.size() < sizeof(Header) || reinterpret_cast<std::uintptr_t>(block.data()) % alignof(Header) != 0)
    return std::unexpected(VocabularyError{"vocabulary tables: block too small or misaligned"});
  // Read in place, which the size and alignment test above makes valid.
  const auto& header = *reinterpret_cast<const Header*>(block.data());
  if (header.magic != tables_layout::magic || header.version != tables_layout::version)
    return std::unexpected(VocabularyError{"vocabulary tables: unknown format"});
  // With total_size equal to the block size, every bound checked against total_size below is a
  // bound of the real block.
  if (header.total_size != block.size())
    return std::unexpected(VocabularyError{"vocabulary tables: size does not match the header"});

  // The & 63 keeps the shift defined before slot_bits_ok rejects bad values; 17 slot bits give
  // 131072 slots.
  const std::uint64_t token_slots = std::uint64_t{1} << (header.token_slot_bits & 63);
  const std::uint64_t pair_slots = std::uint64_t{1} << (header.pair_slot_bits & 63);
  const std::uint64_t prefix_edge_slots = std::uint64_t{1} << (header.prefix_edge_slot_bits & 63);
  // Probing ends at an empty slot, so each table must keep at least one.
  const auto slot_bits_ok = [](std::uint32_t bits) { return bits >= 1 && bits < 32; };
  // token_count below rank_limit keeps ranks within the 20 bits that pair and edge slots hold, and
  // a max_token_length of at least 1 lets find accept one-byte strings.
  const bool shapes_ok = slot_bits_ok(header.token_slot_bits) && slot_bits_ok(header.pair_slot_bits) &&
                         slot_bits_ok(header.prefix_edge_slot_bits) && header.token_count < token_slots &&
                         header.pair_count < pair_slots && header.prefix_edge_count < prefix_edge_slots &&
                         header.token_count < rank_limit && header.max_token_length >= 1;
  if (!shapes_ok) return std::unexpected(VocabularyError{"vocabulary tables: impossible table sizes"});

  // Each section is sized by its own count: token offsets need token_count + 1 entries and splits
  // need two per token. The token bytes' extent is unknown until the last offset is read, so only
  // their start is checked here.
  const bool sections_ok =
      section_fits(header, header.byte_ranks_offset, 256, sizeof(std::uint32_t), alignof(std::uint32_t)) &&
      section_fits(header, header.byte_pair_ranks_offset, 256 * 256, sizeof(std::uint32_t), alignof(std::uint32_t)) &&
      section_fits(header, header.token_offsets_offset, std::uint64_t{header.token_count} + 1, sizeof(std::uint32_t),
                   alignof(std::uint32_t)) &&
      section_fits(header, header.token_slots_offset, token_slots, sizeof(tables_layout::TokenSlot),
                   alignof(tables_layout::TokenSlot)) &&
      section_fits(header, header.pair_slots_offset, pair_slots, sizeof(std::uint64_t), alignof(std::uint64_t)) &&
      section_fits(header, header.token_splits_offset, std::uint64_t{header.token_count} * 2, sizeof(std::uint32_t),
                   alignof(std::uint32_t)) &&
      section_fits(header, header.shorter_prefixes_offset, header.token_count, sizeof(std::uint32_t),
                   alignof(std::uint32_t)) &&
      section_fits(header, header.prefix_edges_offset, prefix_edge_slots, sizeof(std::uint64_t),
                   alignof(std::uint64_t)) &&
      header.token_bytes_offset <= header.total_size;
  if (!sections_ok) return std::unexpected(VocabularyError{"vocabulary tables: section out of bounds"});

  const auto* base = reinterpret_cast<const unsigned char*>(block.data());
  VocabularyTables tables;
  tables.token_count_ = header.token_count;
  tables.max_token_length_ = header.max_token_length;
  tables.byte_ranks_ = reinterpret_cast<const std::uint32_t*>(base + header.byte_ranks_offset);
  tables.byte_pair_ranks_ = reinterpret_cast<const std::uint32_t*>(base + header.byte_pair_ranks_offset);
  tables.token_offsets_ = reinterpret_cast<const std::uint32_t*>(base + header.token_offsets_offset);
  tables.token_slots_ = reinterpret_cast<const tables_layout::TokenSlot*>(base + header.token_slots_offset);
  tables.pair_slots_ = reinterpret_cast<const std::uint64_t*>(base + header.pair_slots_offset);
  tables.token_splits_ = reinterpret_cast<const std::uint32_t*>(base + header.token_splits_offset);
  tables.shorter_prefixes_ = reinterpret_cast<const std::uint32_t*>(base + header.shorter_prefixes_offset);
  tables.prefix_edges_ = reinterpret_cast<const std::uint64_t*>(base + header.prefix_edges_offset);
  tables.token_bytes_ = base + header.token_bytes_offset;
  // hash >> shift keeps the top bits of a hash as a slot index below the slot count, and probing
  // wraps with the mask: 17 bits give shift 47 and mask 131071.
  tables.token_shift_ = 64 - header.token_slot_bits;
  tables.pair_shift_ = 64 - header.pair_slot_bits;
  tables.prefix_edge_shift_ = 64 - header.prefix_edge_slot_bits;
  tables.token_mask_ = token_slots - 1;
  tables.pair_mask_ = pair_slots - 1;
  tables.prefix_edge_mask_ = prefix_edge_slots - 1;

  // The last token offset bounds every token; the byte ranks must name real tokens.
  // (Both are small reads: the big tables are touched only as counting needs them.)
  if (tables.token_offsets_[header.token_count] > header.total_size - header.token_bytes_offset)
    return std::unexpected(VocabularyError{"vocabulary tables: token bytes out of bounds"});
  // longest_prefix_token starts its walk at byte_ranks_ of whatever first byte a text has, so all
  // 256 entries are checked.
  for (unsigned byte = 0; byte < 256; ++byte)
    if (tables.byte_ranks_[byte] >= header.token_count)
      return std::unexpected(VocabularyError{"vocabulary tables: a byte has no token"});
  return tables;
}

}  // namespace vantorel::engine
