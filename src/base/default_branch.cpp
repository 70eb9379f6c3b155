/*
 * Finds origin's default branch from the repository's own state. default_branch asks symbolic-ref
 * for origin/HEAD; local_default_branch falls back to init.defaultBranch and to origin's main and
 * master, listed in one for-each-ref call and picked by default_branch_among. A git that cannot
 * start is an error, while one that runs and fails only leaves the answer absent.
 */
#include "base/default_branch.h"

#include <algorithm>

#include "base/process.h"
#include "base/result.h"
#include "base/text.h"

namespace vantorel {
namespace {

constexpr std::string_view origin_branches_prefix = "refs/remotes/origin/";

// Runs git in `repo` with the given arguments and captures its output; the exit status is left to
// the caller.
std::expected<CapturedOutput, SystemError> git_in(const std::string& repo, std::vector<std::string> arguments) {
  Command command = Command{.program = "git"}.in(repo);
  command.arguments = std::move(arguments);
  return run_captured_process(std::move(command));
}

}  // namespace

std::expected<std::optional<std::string>, SystemError> default_branch(const std::string& repo) {
  auto output = run_captured_process(
      Command{.program = "git"}.in(repo).args({"symbolic-ref", "--quiet", "--short", "refs/remotes/origin/HEAD"}));
  if (!output) return std::unexpected(output.error());
  // A git that ran but exited non-zero gives an absent branch, not an error.
  if (!output->status.success()) return std::nullopt;
  return default_branch_from(lossy_utf8(output->stdout_bytes));
}

std::expected<std::optional<std::string>, SystemError> local_default_branch(const std::string& repo) {
  if (std::optional<std::string> known = VR_TRY(default_branch(repo))) return known;
  // A repository made locally and pushed to a new remote has no origin/HEAD
  // (`git push -u origin main` does not set it); what it has of origin still tells.
  const CapturedOutput configured = VR_TRY(git_in(repo, {"config", "--get", "init.defaultBranch"}));
  // An unset key or a failing config gives an empty initial, which the loop below skips.
  const std::string initial(configured.status.success() ? trim(lossy_utf8(configured.stdout_bytes)) : "");
  std::vector<std::string> arguments = {"for-each-ref", "--format=%(refname)"};
  for (const std::string_view branch :
       {std::string_view("main"), std::string_view("master"), std::string_view(initial)})
    if (!branch.empty()) arguments.push_back(std::string(origin_branches_prefix) + std::string(branch));
  const CapturedOutput listed = VR_TRY(git_in(repo, std::move(arguments)));
  std::vector<std::string> existing;
  // for-each-ref takes its arguments as patterns (origin/main also lists origin/main/x):
  // only the exact names count.
  const std::string refs = listed.status.success() ? lossy_utf8(listed.stdout_bytes) : std::string();
  for (const std::string_view line : split_lines(refs))
    if (line.starts_with(origin_branches_prefix)) existing.emplace_back(line.substr(origin_branches_prefix.size()));
  return default_branch_among(initial, existing);
}

std::optional<std::string> default_branch_among(std::string_view initial,
                                                const std::vector<std::string>& origin_branches) {
  const auto exists = [&](std::string_view branch) {
    return std::ranges::find(origin_branches, branch) != origin_branches.end();
  };
  if (!initial.empty() && exists(initial)) return std::string(initial);
  const bool main = exists("main");
  const bool master = exists("master");
  // Exactly one of the two must exist: both or neither gives no answer.
  if (main != master) return std::string(main ? "main" : "master");
  return std::nullopt;
}

std::optional<std::string> default_branch_from(std::string_view output) {
  const std::string_view reference = trim(output);
  if (reference.empty()) return std::nullopt;
  const std::size_t slash = reference.find('/');
  // Output without a slash is taken as the branch itself.
  if (slash == std::string_view::npos) return std::string(reference);
  const std::string_view branch = trim(reference.substr(slash + 1));
  // A reference ending in its slash ("origin/") keeps the whole text rather than an empty name.
  return std::string(branch.empty() ? reference : branch);
}

std::optional<std::string> default_branch_from_ls_remote(std::string_view output) {
  constexpr std::string_view prefix = "ref: refs/heads/";
  constexpr std::string_view suffix = "\tHEAD";
  for (const std::string_view line : split_lines(output)) {
    if (!line.starts_with(prefix) || !line.ends_with(suffix)) continue;
    // For "ref: refs/heads/master\tHEAD" this is "master"; a line that is only the prefix and the
    // suffix gives an empty name and is skipped.
    const std::string_view branch = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    if (!branch.empty()) return std::string(branch);
  }
  return std::nullopt;
}

}  // namespace vantorel
