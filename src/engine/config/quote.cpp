#include "engine/config/quote.h"

#include <utf8proc.h>

#include <cstdio>

#include "base/utf8.h"

namespace vantorel::engine {
namespace {

// Python's str.isprintable() beyond ASCII: every character but those of the categories
// Other (Cc, Cf, Cs, Co, Cn) and Separator (Zl, Zp, Zs).
bool prints(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_ZS: return false;
    default: return true;
  }
}

void append_escape(std::string& out, char32_t c) {
  char escape[12];
  if (c <= 0xFF)
    std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
  else if (c <= 0xFFFF)
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
  else
    std::snprintf(escape, sizeof escape, "\\U%08x", static_cast<unsigned>(c));
  out += escape;
}

}  // namespace

std::string quote(std::string_view text) {
  // Double quotes are used only when they avoid escaping: it's is written in double quotes as is,
  // while a text holding both kinds keeps single quotes and escapes its single ones.
  const char quote = text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos ? '"' : '\'';
  std::string out(1, quote);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const Utf8Char decoded = decode_utf8(p, end);
    if (decoded.length < 0) {
      // A byte that does not start valid UTF-8 is escaped on its own and decoding resumes at the
      // next byte, so a lone 0xFF becomes \xff.
      append_escape(out, *p);
      ++p;
      continue;
    }
    const char32_t c = decoded.code_point;
    if (c == static_cast<char32_t>(quote) || c == U'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == U'\t') {
      out += "\\t";
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c == U'\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F || (c > 0x7F && !prints(c))) {
      append_escape(out, c);
    } else {
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(decoded.length));
    }
    p += decoded.length;
  }
  out += quote;
  return out;
}

}  // namespace vantorel::engine
