// Step front matter: parsed values and a body that is a suffix of the text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/prompt/steps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = vantorel::engine::parse_step_text(text);
  if (parsed && !text.ends_with(parsed->body)) std::abort();
  return 0;
}
