#include "engine/prompt/pre_split.h"

#include <utf8proc.h>

#include "base/utf8.h"

namespace vantorel::engine {
namespace pre_split {
namespace {

CharClass class_of(std::int32_t code_point) {
  // U+FFFD (a symbol) stands for every byte that lossy decoding could not read, so text
  // from binary files or foreign encodings is full of it: answered before the tables.
  if (code_point == 0xFFFD) return CharClass::other;
  if (is_white_space(code_point)) return CharClass::space;
  switch (utf8proc_category(code_point)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO: return CharClass::letter;
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO: return CharClass::number;
    default: return CharClass::other;
  }
}

}  // namespace

// An ill-formed sequence's first byte becomes a character of its own.
Char decode_multibyte(const unsigned char* p, const unsigned char* end) {
  const Utf8Char c = decode_utf8(p, end);
  if (c.length < 0) return Char{CharClass::other, 1};
  return Char{class_of(static_cast<std::int32_t>(c.code_point)), static_cast<std::uint8_t>(c.length)};
}

}  // namespace pre_split

std::vector<std::string_view> cl100k_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  for (const unsigned char* p = begin; p < end;) {
    const unsigned char* piece_end = cl100k_piece_end(p, end);
    pieces.emplace_back(reinterpret_cast<const char*>(p), static_cast<std::size_t>(piece_end - p));
    p = piece_end;
  }
  return pieces;
}

}  // namespace vantorel::engine
