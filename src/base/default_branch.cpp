#include "base/default_branch.h"

#include "base/process.h"
#include "base/text.h"

namespace vantorel {

std::expected<std::string, SystemError> default_branch(const std::string& repo) {
  auto output = run_captured_process(
      Command{.program = "git"}.in(repo).args({"symbolic-ref", "--quiet", "--short", "refs/remotes/origin/HEAD"}));
  if (!output) return std::unexpected(output.error());
  if (!output->status.success()) return "main";
  return default_branch_from(lossy_utf8(output->stdout_bytes));
}

std::string default_branch_from(std::string_view output) {
  const std::string_view reference = trim(output);
  if (reference.empty()) return "main";
  const std::size_t slash = reference.find('/');
  if (slash == std::string_view::npos) return std::string(reference);
  const std::string_view branch = trim(reference.substr(slash + 1));
  return std::string(branch.empty() ? reference : branch);
}

}  // namespace vantorel
