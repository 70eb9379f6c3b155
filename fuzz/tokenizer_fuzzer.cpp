// The cl100k pre-splitter against PCRE2 running the published pattern; count_tokens on
// the same text against merging each piece with a heap; and the search that counts long
// pieces against that merging, on the input's bytes repeated into one long piece.
// Characters where the oracle's Unicode tables differ from the reference encoder's are
// replaced first.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <utf8proc.h>

#include "base/text.h"
#include "engine/prompt/byte_pair.h"
#include "engine/prompt/cl100k_tables.h"
#include "engine/prompt/pre_split.h"
#include "engine/prompt/tokenizer.h"
#include "support/cl100k_oracle.h"

namespace {

std::string comparable_text(const std::uint8_t* data, std::size_t size) {
  const std::string text = vantorel::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string kept;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t code_point = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(p, left, &code_point);
    if (length <= 0) break;
    kept += vantorel::testing::oracle_agrees_on(static_cast<char32_t>(code_point))
                ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length))
                : std::string("?");
    p += length;
    left -= length;
  }
  return kept;
}

const vantorel::engine::VocabularyTables& cl100k() {
  static const vantorel::engine::VocabularyTables tables =
      *vantorel::engine::VocabularyTables::load(vantorel::engine::cl100k_table_block());
  return tables;
}

std::uint64_t merged_count(std::string_view piece) {
  return vantorel::engine::count_piece_tokens_by_merging(cl100k(), reinterpret_cast<const unsigned char*>(piece.data()),
                                                         piece.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = comparable_text(data, size);
  const std::vector<std::string_view> pieces = vantorel::engine::cl100k_pieces(text);
  if (pieces != vantorel::testing::oracle_pieces(text)) std::abort();
  std::uint64_t expected = 0;
  for (const std::string_view piece : pieces) expected += merged_count(piece);
  if (vantorel::engine::count_tokens(text) != std::max<std::uint64_t>(expected, 1)) std::abort();

  if (size == 0) return 0;
  std::string piece;
  while (piece.size() < 65) piece.append(reinterpret_cast<const char*>(data), size);
  const std::uint64_t searched = vantorel::engine::count_piece_tokens(
      cl100k(), reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
  if (searched != merged_count(piece)) std::abort();
  return 0;
}
