// Outputs of git read by the core: origin/HEAD's name (from symbolic-ref and from
// ls-remote), the worktree list, remote URLs, and the file headers of a diff (whose sections
// are kept or left out by their paths).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/default_branch.h"
#include "base/text.h"
#include "engine/prompt/diff_noise.h"
#include "ops/git/queries.h"
#include "ops/git/remotes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = vantorel::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)vantorel::default_branch_from(text);
  (void)vantorel::default_branch_from_ls_remote(text);
  for (const auto& entry : vantorel::ops::parse_worktree_list(text))
    if (entry.path.empty() && text.find("worktree ") == std::string::npos) std::abort();
  // An owner is one non-empty part of the URL's path.
  if (const auto owner = vantorel::ops::url_owner(text);
      owner && (owner->empty() || owner->find('/') != std::string::npos))
    std::abort();
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  for (const std::string& path : vantorel::engine::paths_of_file_header(raw))
    if (path.empty()) std::abort();
  if (const auto name = vantorel::engine::unquote_c_style(raw); name && (name->second < 2 || name->second > size))
    std::abort();
  // Leaving nothing out keeps the diff as it was.
  if (vantorel::engine::without_excluded_files(raw, std::vector<std::string>{}) != raw) std::abort();
  return 0;
}
