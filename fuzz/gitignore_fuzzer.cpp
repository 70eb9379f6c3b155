// .gitignore rules and a path: the input's last line is the path, the rest the rules.
#include <cstdint>
#include <string_view>

#include "engine/prompt/gitignore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.rfind('\n');
  const std::string_view rules = split == std::string_view::npos ? input : input.substr(0, split);
  const std::string_view path = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const auto matcher = vantorel::engine::GitignoreMatcher::parse(rules);
  (void)matcher.is_ignored(path, false);
  (void)matcher.is_ignored(path, true);
  return 0;
}
