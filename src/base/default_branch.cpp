#include "base/default_branch.h"

#include "base/process.h"
#include "base/text.h"

namespace vantorel {

std::expected<std::optional<std::string>, SystemError> default_branch(const std::string& repo) {
  auto output = run_captured_process(
      Command{.program = "git"}.in(repo).args({"symbolic-ref", "--quiet", "--short", "refs/remotes/origin/HEAD"}));
  if (!output) return std::unexpected(output.error());
  if (!output->status.success()) return std::nullopt;
  return default_branch_from(lossy_utf8(output->stdout_bytes));
}

std::optional<std::string> default_branch_from(std::string_view output) {
  const std::string_view reference = trim(output);
  if (reference.empty()) return std::nullopt;
  const std::size_t slash = reference.find('/');
  if (slash == std::string_view::npos) return std::string(reference);
  const std::string_view branch = trim(reference.substr(slash + 1));
  return std::string(branch.empty() ? reference : branch);
}

std::optional<std::string> default_branch_from_ls_remote(std::string_view output) {
  constexpr std::string_view prefix = "ref: refs/heads/";
  constexpr std::string_view suffix = "\tHEAD";
  for (const std::string_view line : split_lines(output)) {
    if (!line.starts_with(prefix) || !line.ends_with(suffix)) continue;
    const std::string_view branch = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    if (!branch.empty()) return std::string(branch);
  }
  return std::nullopt;
}

}  // namespace vantorel
