// Configuration loading from arbitrary bytes: a result or an error text, never a crash.
#include <cstdint>
#include <string_view>

#include "engine/config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)vantorel::engine::config_from_text(text);
  return 0;
}
