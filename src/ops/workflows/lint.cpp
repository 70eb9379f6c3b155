#include "ops/workflows/lint.h"

#include <sys/stat.h>

#include <set>
#include <utility>

#include "base/files.h"
#include "engine/config/config.h"
#include "ops/git/runner.h"
#include "ops/workflows/agent_step.h"

namespace vantorel::ops {
namespace {

using FolderIdentity = std::pair<dev_t, ino_t>;

bool holds_python(const std::filesystem::path& folder, std::set<FolderIdentity>& entered) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || !entered.insert({status.st_dev, status.st_ino}).second) return false;
  auto entries = list_directory(folder);
  if (!entries) return false;  // an unreadable folder holds nothing
  for (const DirectoryEntry& entry : *entries) {
    if (directory_exists(entry.path)) {
      if (holds_python(entry.path, entered)) return true;
    } else if (extension_of(entry.name) == "py" && regular_file_exists(entry.path)) {
      return true;
    }
  }
  return false;
}

std::expected<bool, OpsError> ruff_passes(const std::string& repo, Arguments arguments) {
  const ExitStatus status = VR_TRY(run_attached(repo, "ruff", arguments));
  return status.success();
}

}  // namespace

bool has_python_files(const std::string& directory) {
  std::set<FolderIdentity> entered;
  return directory_exists(directory) && holds_python(directory, entered);
}

std::expected<LintOutcome, OpsError> run_lint(const std::string& repo, const std::optional<std::string>& custom) {
  if (custom) {
    const ExitStatus status = VR_TRY(run_attached(repo, "sh", {"-c", *custom}));
    return status.success() ? LintOutcome::passed : LintOutcome::failed;
  }
  if (!command_exists("ruff")) return LintOutcome::skipped;
  std::vector<std::string> folders;
  if (has_python_files(below(repo, "src").string())) folders.emplace_back("src/");
  if (has_python_files(below(repo, "tests").string())) folders.emplace_back("tests/");
  if (folders.empty()) return LintOutcome::skipped;

  Arguments check = {"check"};
  check.insert(check.end(), folders.begin(), folders.end());
  if (!VR_TRY(ruff_passes(repo, check))) return LintOutcome::failed;
  Arguments format = {"format", "--check"};
  format.insert(format.end(), folders.begin(), folders.end());
  return VR_TRY(ruff_passes(repo, format)) ? LintOutcome::passed : LintOutcome::failed;
}

std::expected<void, OpsError> lint_with_fix(const std::string& repo) {
  const std::optional<std::string> custom = engine::config_or_default(std::filesystem::path(repo)).lint_check;
  if (VR_TRY(run_lint(repo, custom)) != LintOutcome::failed) return {};
  VR_TRY(run_fixing_agent(repo, "lint", std::nullopt));
  if (VR_TRY(run_lint(repo, custom)) == LintOutcome::failed) return std::unexpected(OpsError::lint_failed());
  return {};
}

}  // namespace vantorel::ops
