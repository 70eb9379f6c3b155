// Outputs of git read by the git layer: origin/HEAD's name and the worktree list.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/default_branch.h"
#include "base/text.h"
#include "ops/git/queries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = vantorel::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  if (vantorel::default_branch_from(text).empty() && !vantorel::trim(text).empty()) std::abort();
  for (const auto& entry : vantorel::ops::parse_worktree_list(text))
    if (entry.path.empty() && text.find("worktree ") == std::string::npos) std::abort();
  return 0;
}
