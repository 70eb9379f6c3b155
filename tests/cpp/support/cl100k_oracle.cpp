// Wraps PCRE2 to run the cl100k_base split pattern as a reference. A Pcre2Pattern compiles once
// with UTF and Unicode properties and keeps one match-data block. oracle_pieces walks the text
// match by match, and oracle_agrees_on filters out code points whose classification the reference
// may not share. The define must precede the pcre2.h include to select 8-bit code units.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "support/cl100k_oracle.h"

#include <pcre2.h>
#include <utf8proc.h>

namespace vantorel::testing {

// A compile failure leaves code_ null and creates no match data, which ok() reports; the error
// code and offset are discarded.
Pcre2Pattern::Pcre2Pattern(const char* pattern) : code_(nullptr), match_(nullptr) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP,
                                   &error, &offset, nullptr);
  code_ = code;
  if (code != nullptr) match_ = pcre2_match_data_create_from_pattern(code, nullptr);
}

Pcre2Pattern::~Pcre2Pattern() {
  // Both PCRE2 free functions do nothing on null, so a pattern that failed to compile can still be
  // destroyed.
  pcre2_match_data_free(static_cast<pcre2_match_data*>(match_));
  pcre2_code_free(static_cast<pcre2_code*>(code_));
}

bool Pcre2Pattern::ok() const { return code_ != nullptr && match_ != nullptr; }

// Every call reuses the one match-data block, so the returned offsets are read out before the next
// call can overwrite them.
std::optional<std::pair<std::size_t, std::size_t>> Pcre2Pattern::match(std::string_view text, std::size_t start) const {
  auto* data = static_cast<pcre2_match_data*>(match_);
  const int found = pcre2_match(static_cast<pcre2_code*>(code_), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                start, 0, data, nullptr);
  if (found < 0) return std::nullopt;
  const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data);
  return std::pair<std::size_t, std::size_t>{offsets[0], offsets[1]};
}

std::vector<std::string_view> oracle_pieces(std::string_view text) {
  static const Pcre2Pattern pattern(cl100k_pattern);
  std::vector<std::string_view> pieces;
  std::size_t position = 0;
  while (position < text.size()) {
    const auto found = pattern.match(text, position);
    // No match, or an empty one, ends the walk with the rest as a single piece, which also keeps a
    // zero-length match from looping forever.
    if (!found || found->second == found->first) {
      pieces.push_back(text.substr(position));
      break;
    }
    if (found->first > position) pieces.push_back(text.substr(position, found->first - position));
    pieces.push_back(text.substr(found->first, found->second - found->first));
    position = found->second;
  }
  return pieces;
}

bool oracle_agrees_on(char32_t code_point) {
  static const Pcre2Pattern unassigned(R"(^\p{Cn}$)");
  // Surrogates and values past U+10FFFF are not Unicode scalar values and cannot be encoded as
  // UTF-8.
  if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) return false;
  if (code_point == 0x85 || code_point == 0x180E) return false;
  if (utf8proc_category(static_cast<utf8proc_int32_t>(code_point)) == UTF8PROC_CATEGORY_CN) return false;
  // The code point counts as unassigned if either utf8proc or PCRE2's own tables say so.
  return !unassigned.match(utf8(code_point), 0);
}

std::string utf8(char32_t code_point) {
  utf8proc_uint8_t buffer[4];
  // utf8proc_encode_char returns the number of bytes written, at most four, and only those bytes
  // are copied.
  const auto size = utf8proc_encode_char(static_cast<utf8proc_int32_t>(code_point), buffer);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
}

}  // namespace vantorel::testing
