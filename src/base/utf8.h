// Decoding UTF-8 one character at a time, and the White_Space property: the one decoder
// of the lossy text conversion, trimming and the tokenizer's pre-splitter (inline, since
// the pre-splitter calls it for every character beyond ASCII).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantorel {

// One decoded character: its code point and byte length, or (length < 0) an ill-formed
// sequence whose maximal invalid subpart is -length bytes (at least one), which lossy
// decoding replaces by one U+FFFD. Overlong forms, surrogates, values above U+10FFFF and
// truncated sequences are ill-formed.
struct Utf8Char {
  char32_t code_point;
  int length;
};

inline Utf8Char decode_utf8(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = *p;
  if (lead < 0x80) return {lead, 1};
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  char32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, -1};
  }
  for (int i = 1; i < length; ++i) {
    if (p + i >= end) return {0, -i};
    const unsigned char next = p[i];
    if (i == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return {0, -i};
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {code_point, length};
}

// The White_Space property; the set has not changed since Unicode 6.3 (U+180E left it).
inline bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace vantorel
