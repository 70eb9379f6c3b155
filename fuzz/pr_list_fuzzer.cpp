// `gh pr list` JSON: a list of pull requests or an error text.
#include <cstdint>
#include <string_view>

#include "ops/gh/pull_requests.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)vantorel::ops::parse_pr_list(text);
  return 0;
}
