// Agent output read as a message: every non-blank output gives a title and body.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "ops/messages/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Agent output reaches the parser as lossily decoded text.
  const std::string text = vantorel::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  auto payload = vantorel::ops::parse_message_output(text);
  if (!payload && !vantorel::is_blank(text)) std::abort();
  return 0;
}
