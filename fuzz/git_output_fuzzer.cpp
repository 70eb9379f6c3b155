// Outputs of git read by the core: origin/HEAD's name, the worktree list, and the file
// headers of a diff (whose sections are kept or left out by their paths).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/default_branch.h"
#include "base/text.h"
#include "engine/prompt/diff_noise.h"
#include "ops/git/queries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = vantorel::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!vantorel::default_branch_from(text) && !vantorel::trim(text).empty()) std::abort();
  for (const auto& entry : vantorel::ops::parse_worktree_list(text))
    if (entry.path.empty() && text.find("worktree ") == std::string::npos) std::abort();
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  for (const std::string& path : vantorel::engine::paths_of_file_header(raw))
    if (path.empty()) std::abort();
  if (const auto name = vantorel::engine::unquote_c_style(raw); name && (name->second < 2 || name->second > size))
    std::abort();
  // Leaving nothing out keeps the diff as it was.
  if (vantorel::engine::without_excluded_files(raw, std::vector<std::string>{}) != raw) std::abort();
  return 0;
}
