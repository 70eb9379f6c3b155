// Configuration loading from arbitrary bytes: a result or an error text, never a crash.
// And the YAML reader on its own: what it reads from well-formed UTF-8 is well-formed
// UTF-8 (escapes included).
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "engine/config/config.h"
#include "engine/config/yaml_document.h"

namespace {

void check_scalar_texts(const vantorel::yaml::Node& root) {
  std::vector<vantorel::yaml::Node> pending{root};
  std::size_t budget = 100000;  // aliases may make cycles
  while (!pending.empty()) {
    const vantorel::yaml::Node node = pending.back();
    pending.pop_back();
    if (!vantorel::is_valid_utf8(node.text())) std::abort();
    for (const auto& item : node.items())
      if (budget > 0) {
        --budget;
        pending.push_back(item);
      }
    for (const auto& [key, value] : node.entries())
      if (budget > 1) {
        budget -= 2;
        pending.push_back(key);
        pending.push_back(value);
      }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)vantorel::engine::config_from_text(text);
  if (const auto document = vantorel::yaml::load_document(text)) check_scalar_texts(*document);
  return 0;
}
