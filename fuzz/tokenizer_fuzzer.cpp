// The cl100k pre-splitter against PCRE2 running the published pattern, and count_tokens
// on the same text. Characters where the oracle's Unicode tables differ from the
// reference encoder's are replaced first.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <utf8proc.h>

#include "base/text.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = comparable_text(data, size);
  if (vantorel::engine::cl100k_pieces(text) != vantorel::testing::oracle_pieces(text)) std::abort();
  const std::uint64_t tokens = vantorel::engine::count_tokens(text);
  if (tokens < 1 || tokens > std::max<std::size_t>(text.size(), 1)) std::abort();
  return 0;
}
