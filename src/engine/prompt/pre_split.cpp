#include "engine/prompt/pre_split.h"

#include <utf8proc.h>

namespace vantorel::engine {
namespace pre_split {
namespace {

// The White_Space property beyond ASCII. utf8proc has no such query, and the set has not
// changed since Unicode 6.3 (U+180E left it then).
bool is_white_space(std::int32_t code_point) {
  switch (code_point) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return code_point >= 0x2000 && code_point <= 0x200A;
  }
}

CharClass class_of(std::int32_t code_point) {
  // U+FFFD (a symbol) stands for every byte that lossy decoding could not read, so text
  // from binary files or foreign encodings is full of it: answered before the tables.
  if (code_point == 0xFFFD) return CharClass::other;
  if (is_white_space(code_point)) return CharClass::space;
  switch (utf8proc_category(code_point)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
      return CharClass::letter;
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
      return CharClass::number;
    default:
      return CharClass::other;
  }
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// Overlong forms, surrogates, values above U+10FFFF and truncated sequences are invalid:
// their first byte becomes a character of its own.
Char decode_multibyte(const unsigned char* p, const unsigned char* end) {
  constexpr Char invalid{CharClass::other, 1};
  const unsigned char lead = *p;
  const std::ptrdiff_t available = end - p;
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (available < 2 || !is_continuation(p[1])) return invalid;
    return {class_of(((lead & 0x1F) << 6) | (p[1] & 0x3F)), 2};
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (available < 3 || !is_continuation(p[1]) || !is_continuation(p[2])) return invalid;
    const std::int32_t code_point = ((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    if (code_point < 0x800 || (code_point >= 0xD800 && code_point <= 0xDFFF)) return invalid;
    return {class_of(code_point), 3};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (available < 4 || !is_continuation(p[1]) || !is_continuation(p[2]) || !is_continuation(p[3]))
      return invalid;
    const std::int32_t code_point =
        ((lead & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    if (code_point < 0x10000 || code_point > 0x10FFFF) return invalid;
    return {class_of(code_point), 4};
  }
  return invalid;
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
