#include "ops/git/queries.h"

#include <charconv>
#include <filesystem>

#include "base/default_branch.h"
#include "base/files.h"
#include "base/text.h"
#include "ops/git/runner.h"

namespace vantorel::ops {
namespace {

std::optional<std::int32_t> parse_int32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The last normal component, when there is one and it is UTF-8.
std::optional<std::string> final_name(std::string_view path) {
  const auto parts = path_components(path);
  if (parts.empty()) return std::nullopt;
  const std::string last(parts.back());
  if (last == "/" || last == "." || last == ".." || !is_valid_utf8(last)) return std::nullopt;
  return last;
}

std::optional<std::string> parent_of(std::string_view path) {
  auto parts = path_components(path);
  if (parts.empty() || (parts.size() == 1 && parts[0] == "/")) return std::nullopt;
  parts.pop_back();
  std::string parent;
  for (const std::string_view part : parts) {
    if (!parent.empty() && parent != "/") parent += '/';
    parent += part;
  }
  return parent;
}

std::optional<std::string> upstream_parent(const std::string& worktree, const std::string& default_branch) {
  auto output = run_git(worktree, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"});
  if (!output || !output->status.success()) return std::nullopt;
  const std::string text = text_of(output->stdout_bytes);
  const std::string_view upstream = trim(text);
  if (upstream.empty()) return std::nullopt;
  const std::size_t slash = upstream.rfind('/');
  const std::string parent(slash == std::string_view::npos ? upstream : upstream.substr(slash + 1));
  if (parent == default_branch) return std::nullopt;
  return parent;
}

}  // namespace

std::expected<bool, GitError> is_clean(const std::string& repo) {
  auto output = run_git(repo, {"status", "--porcelain"});
  if (!output) return std::unexpected(output.error());
  if (!output->status.success())
    return std::unexpected(GitError::failed("git status --porcelain", text_of(output->stderr_bytes)));
  return trim(text_of(output->stdout_bytes)).empty();
}

std::expected<std::string, GitError> rev_parse(const std::string& repo, const std::string& ref) {
  // The one caller value passed on as it is: rev-parse's options only print.
  std::string output = VR_TRY(git_checked(repo, {"rev-parse", ref}));
  return std::string(trim(output));
}

std::expected<std::optional<std::string>, GitError> current_branch(const std::string& repo) {
  auto output = run_git(repo, {"symbolic-ref", "--short", "HEAD"});
  if (!output) return std::unexpected(output.error());
  if (!output->status.success()) return std::nullopt;
  return std::string(trim(text_of(output->stdout_bytes)));
}

std::expected<std::string, GitError> get_default_branch(const std::string& repo) {
  auto branch = default_branch(repo);
  if (!branch) return std::unexpected(GitError::io_error(branch.error().message));
  return *branch;
}

std::expected<std::string, GitError> main_checkout_root(const std::string& repo) {
  auto output = run_git(repo, {"rev-parse", "--path-format=absolute", "--git-common-dir"});
  if (!output) return std::unexpected(output.error());
  if (!output->status.success())
    return std::unexpected(GitError::failed("git rev-parse --git-common-dir", text_of(output->stderr_bytes)));
  const std::string text = text_of(output->stdout_bytes);
  auto parent = parent_of(trim(text));
  if (!parent) return std::unexpected(GitError::failed("git rev-parse --git-common-dir", "unable to resolve common dir parent"));
  return *parent;
}

std::vector<WorktreeEntry> parse_worktree_list(std::string_view porcelain) {
  std::vector<WorktreeEntry> entries;
  std::optional<WorktreeEntry> open;
  for (std::string_view line : split_lines(porcelain)) {
    if (line.size() > 8 && line.starts_with("worktree ")) {
      if (open) entries.push_back(std::move(*open));
      open = WorktreeEntry{std::string(trim(line.substr(9))), std::nullopt, std::nullopt};
    } else if (line.size() > 6 && line.starts_with("branch ")) {
      std::string_view branch = trim(line.substr(7));
      if (branch.size() > 10 && branch.starts_with("refs/heads/")) branch.remove_prefix(11);
      if (open) open->branch = std::string(branch);
    } else if (trim(line) == "detached") {
      if (open) open->branch.reset();
    }
  }
  if (open) entries.push_back(std::move(*open));
  return entries;
}

std::expected<std::vector<WorktreeEntry>, GitError> list_worktrees(const std::string& repo) {
  const std::string default_name = VR_TRY(get_default_branch(repo));
  auto output = run_git(repo, {"worktree", "list", "--porcelain"});
  if (!output) return std::unexpected(output.error());
  if (!output->status.success())
    return std::unexpected(GitError::failed("git worktree list --porcelain", text_of(output->stderr_bytes)));

  std::vector<WorktreeEntry> entries = parse_worktree_list(text_of(output->stdout_bytes));
  for (WorktreeEntry& entry : entries) entry.parent = upstream_parent(entry.path, default_name);
  return entries;
}

std::string worktree_dir_for(const std::string& root, const std::string& name) {
  std::string sanitized = name;
  for (char& c : sanitized)
    if (c == '/' || c == '\\') c = '-';
  const std::string final_component = final_name(root).value_or("repo");
  const std::string parent = parent_of(root).value_or(root);
  return below(parent, final_component + "." + sanitized).string();
}

std::optional<std::string> worktree_suffix(const std::string& repo) {
  auto root = main_checkout_root(repo);
  if (!root) return std::nullopt;
  if (path_components(repo) == path_components(*root)) return std::nullopt;
  const auto root_name = final_name(*root);
  const auto repo_name = final_name(repo);
  if (!root_name || !repo_name) return std::nullopt;
  const std::string prefix = *root_name + ".";
  if (repo_name->size() > prefix.size() && repo_name->starts_with(prefix)) return repo_name->substr(prefix.size());
  return std::nullopt;
}

std::string main_checkout_root_or_self(const std::string& repo) {
  auto root = main_checkout_root(repo);
  return root ? *root : repo;
}

std::expected<std::pair<std::string, std::string>, OpsError> resolve_worktree(
    const std::string& repo, const std::optional<std::string>& worktree) {
  const std::string root = main_checkout_root_or_self(repo);
  if (!worktree) return std::pair{repo, root};
  if (path_exists(*worktree)) return std::pair{*worktree, root};
  const std::string beside = worktree_dir_for(root, *worktree);
  if (path_exists(beside)) return std::pair{beside, root};
  return std::unexpected(OpsError::message("worktree not found: " + *worktree));
}

std::expected<std::optional<std::string>, OpsError> worktree_for_branch(const std::string& root,
                                                                       const std::string& branch) {
  const std::vector<WorktreeEntry> entries = VR_TRY(list_worktrees(root));
  for (const WorktreeEntry& entry : entries)
    if (entry.branch == branch) return entry.path;
  return std::nullopt;
}

bool branch_exists(const std::string& repo, const std::string& name) {
  auto output = run_in(repo, "git", {"show-ref", "--verify", "refs/heads/" + name});
  return output && output->status.success();
}

std::expected<bool, OpsError> has_staged_changes(const std::string& repo) {
  const ExitStatus status = VR_TRY(run_attached(repo, "git", {"diff", "--cached", "--quiet"}));
  return !status.success();
}

std::expected<std::int32_t, OpsError> behind_count(const std::string& repo) {
  const std::string default_name = VR_TRY(get_default_branch(main_checkout_root_or_self(repo)));
  const CapturedOutput output = VR_TRY(run_in(repo, "git", {"rev-list", "--count", "HEAD..origin/" + default_name}));
  if (!output.status.success()) return 0;
  return parse_int32(trim(text_of(output.stdout_bytes))).value_or(0);
}

std::expected<bool, OpsError> has_unpushed_commits(const std::string& repo) {
  const CapturedOutput output = VR_TRY(run_in(repo, "git", {"rev-list", "--count", "@{u}..HEAD"}));
  if (!output.status.success()) return true;
  return parse_int32(trim(text_of(output.stdout_bytes))).value_or(0) > 0;
}

}  // namespace vantorel::ops
