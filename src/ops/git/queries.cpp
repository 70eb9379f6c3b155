#include "ops/git/queries.h"

#include <filesystem>

#include "base/default_branch.h"
#include "base/files.h"
#include "base/text.h"
#include "ops/git/runner.h"

namespace vantorel::ops {
namespace {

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
  auto output = captured(git(worktree).args({"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"}));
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
  // Whether a user's files are at stake must not depend on how they like status shown:
  // status.showUntrackedFiles=no or diff.ignoreSubmodules would hide work.
  const std::string status = VR_TRY(checked(git(repo)
                                                .args({"status", "--porcelain"})
                                                .unshown_arg("--untracked-files=normal")
                                                .unshown_arg("--ignore-submodules=none")));
  return trim(status).empty();
}

std::expected<std::string, GitError> rev_parse(const std::string& repo, const std::string& ref) {
  // The one caller value passed on as it is: rev-parse's options only print.
  std::string output = VR_TRY(checked(git(repo).args({"rev-parse", ref})));
  return std::string(trim(output));
}

std::expected<std::optional<std::string>, GitError> current_branch(const std::string& repo) {
  const CapturedOutput output = VR_TRY(captured(git(repo).args({"symbolic-ref", "--short", "HEAD"})));
  if (!output.status.success()) return std::nullopt;
  return std::string(trim(text_of(output.stdout_bytes)));
}

std::expected<std::string, GitError> get_default_branch(const std::string& repo) {
  return VR_TRY(default_branch(repo));
}

std::expected<std::string, GitError> main_checkout_root(const std::string& repo) {
  const Command command = git(repo).arg("rev-parse").unshown_arg("--path-format=absolute").arg("--git-common-dir");
  const std::string common = VR_TRY(checked(command));
  auto parent = parent_of(trim(common));
  if (!parent) return std::unexpected(GitError::failed(command.shown(), "unable to resolve common dir parent"));
  return *parent;
}

std::vector<WorktreeEntry> parse_worktree_list(std::string_view porcelain) {
  // Fields end with NUL and an empty field ends an entry. Paths are taken byte for byte:
  // they may end in blanks or hold line breaks.
  std::vector<WorktreeEntry> entries;
  std::optional<WorktreeEntry> open;
  for (const std::string_view field : nul_fields(porcelain)) {
    if (field.starts_with("worktree ")) {
      if (open) entries.push_back(std::move(*open));
      open = WorktreeEntry{std::string(field.substr(9)), std::nullopt, std::nullopt};
    } else if (!open) {
      continue;
    } else if (field.starts_with("branch ")) {
      std::string_view branch = field.substr(7);
      if (branch.size() > 10 && branch.starts_with("refs/heads/")) branch.remove_prefix(11);
      open->branch = std::string(branch);
    } else if (field == "detached") {
      open->branch.reset();
    } else if (field.empty()) {
      entries.push_back(std::move(*open));
      open.reset();
    }
  }
  if (open) entries.push_back(std::move(*open));
  return entries;
}

std::expected<std::optional<std::string>, GitError> operation_in_progress(const std::string& worktree) {
  // git keeps the state of a stopped operation in files of the worktree's git folder.
  static constexpr std::pair<const char*, const char*> markers[] = {
      {"rebase-merge", "rebase"}, {"rebase-apply", "rebase"},
      {"MERGE_HEAD", "merge"},    {"CHERRY_PICK_HEAD", "cherry-pick"},
      {"REVERT_HEAD", "revert"},  {"sequencer", "cherry-pick"},
      {"BISECT_LOG", "bisect"},
  };
  Command command = git(worktree).arg("rev-parse").unshown_arg("--path-format=absolute");
  for (const auto& [file, operation] : markers) command.args({"--git-path", file});
  const std::string listing = VR_TRY(checked(command));
  const std::vector<std::string_view> paths = split_lines(listing);
  for (std::size_t i = 0; i < std::size(markers) && i < paths.size(); ++i) {
    if (!path_exists(std::string(paths[i]))) continue;
    // rebase-apply also holds a patch series that `git am` is applying.
    if (i == 1 && path_exists(below(std::string(paths[i]), "applying"))) return std::string("am");
    return std::string(markers[i].second);
  }
  return std::nullopt;
}

std::expected<std::vector<std::string>, GitError> unmerged_paths(const std::string& worktree) {
  const std::string listing =
      VR_TRY(checked(git(worktree).args({"diff", "--name-only", "--diff-filter=U"}).unshown_arg("-z")));
  std::vector<std::string> paths;
  for (const std::string_view path : nul_fields(listing))
    if (!is_blank(path)) paths.emplace_back(path);
  return paths;
}

std::expected<bool, GitError> is_ancestor(const std::string& repo, const std::string& ancestor,
                                          const std::string& descendant) {
  const Command command = git(repo).args({"merge-base", "--is-ancestor"}).value(ancestor).value(descendant);
  const CapturedOutput output = VR_TRY(captured(command));
  if (output.status.success()) return true;
  if (output.status.signal == 0 && output.status.code == 1) return false;
  return std::unexpected(git_failure(command, output));
}

namespace {

std::expected<std::vector<WorktreeEntry>, GitError> list_worktrees_without_parents(const std::string& repo) {
  // Paths are bytes: read the listing as it is, not as text.
  const Command command = git(repo).args({"worktree", "list", "--porcelain"}).unshown_arg("-z");
  const CapturedOutput output = VR_TRY(captured(command));
  if (!output.status.success()) return std::unexpected(git_failure(command, output));
  return parse_worktree_list(output.stdout_bytes);
}

}  // namespace

std::expected<std::vector<WorktreeEntry>, GitError> list_worktrees(const std::string& repo) {
  const std::string default_name = VR_TRY(get_default_branch(repo));
  std::vector<WorktreeEntry> entries = VR_TRY(list_worktrees_without_parents(repo));
  for (WorktreeEntry& entry : entries) entry.parent = upstream_parent(entry.path, default_name);
  return entries;
}

std::expected<std::optional<std::string>, GitError> worktree_with_branch(const std::string& repo,
                                                                         const std::string& branch) {
  const std::vector<WorktreeEntry> entries = VR_TRY(list_worktrees_without_parents(repo));
  for (const WorktreeEntry& entry : entries)
    if (entry.branch == branch) return entry.path;
  return std::nullopt;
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
  return VR_TRY(worktree_with_branch(root, branch));
}

bool branch_exists(const std::string& repo, const std::string& name) {
  auto output = captured(git(repo).args({"show-ref", "--verify", "refs/heads/" + name}));
  return output && output->status.success();
}

std::expected<bool, OpsError> has_staged_changes(const std::string& repo) {
  const ExitStatus status = VR_TRY(attached(git(repo).args({"diff", "--cached", "--quiet"})));
  return !status.success();
}

std::expected<std::int32_t, OpsError> behind_count(const std::string& repo) {
  const std::string default_name = VR_TRY(get_default_branch(main_checkout_root_or_self(repo)));
  const CapturedOutput output =
      VR_TRY(captured(git(repo).args({"rev-list", "--count", "HEAD..origin/" + default_name})));
  if (!output.status.success()) return 0;
  return parse_integer<std::int32_t>(trim(text_of(output.stdout_bytes))).value_or(0);
}

std::expected<bool, OpsError> has_unpushed_commits(const std::string& repo) {
  const CapturedOutput output = VR_TRY(captured(git(repo).args({"rev-list", "--count", "@{u}..HEAD"})));
  if (!output.status.success()) return true;
  return parse_integer<std::int32_t>(trim(text_of(output.stdout_bytes))).value_or(0) > 0;
}

}  // namespace vantorel::ops
