/*
 * Read-only git queries: each runs git or reads files in a git folder and turns the answer into
 * values. Listings are asked for with -z and split on NUL, so paths keep every byte, and exit
 * codes that carry an answer (1 from merge-base --is-ancestor and from diff --quiet) are told
 * apart from failures. worktree_dir_for, worktree_suffix and find_worktree share one naming rule,
 * a folder "<root's name>.<name>" beside `root`, so a folder made by one is found by the others.
 */
#include "ops/git/queries.h"

#include <sys/stat.h>

#include <filesystem>

#include "base/default_branch.h"
#include "base/files.h"
#include "base/text.h"
#include "ops/git/runner.h"

namespace vantorel::ops {
namespace {

// Whether something on disk stands where a checkout would write `relative`: the path
// itself, or a leading folder of it that is a file.
bool stands_in_the_way(const std::string& worktree, std::string_view relative) {
  // lstat does not follow links, so a symbolic link counts as a file. For "a/b/c.txt": a file at
  // "a" answers true at once; folders a and a/b with no c.txt answer false; an existing c.txt, or
  // a folder there, answers true.
  struct stat status {};
  std::string prefix;
  for (const std::string_view part : path_components(relative)) {
    if (!prefix.empty()) prefix += '/';
    prefix.append(part);
    if (::lstat(below(worktree, prefix).c_str(), &status) != 0) return false;
    if (!S_ISDIR(status.st_mode)) return true;
  }
  return true;  // the path itself is a folder
}

// The git folder of the worktree at `path`: its .git folder, or the folder its .git file
// names ("gitdir: ..."), as git finds it.
std::optional<std::filesystem::path> git_folder_of(const std::string& path) {
  // A .git file in /src/w holding "gitdir: ../main/.git/worktrees/w" names
  // /src/w/../main/.git/worktrees/w: a relative path is taken from the worktree, not from the
  // current folder.
  const std::filesystem::path dot_git = below(path, ".git");
  if (directory_exists(dot_git)) return dot_git;
  auto text = read_file_limited(dot_git, 4096);
  if (!text) return std::nullopt;
  const std::string_view line = trim(*text);
  if (!line.starts_with("gitdir: ")) return std::nullopt;
  const std::filesystem::path named(std::string(line.substr(8)));
  return named.is_absolute() ? named : std::filesystem::path(path) / named;
}

// The first line of a small file, trimmed; empty when it cannot be read.
std::string first_line_of(const std::filesystem::path& file) {
  auto text = read_file_limited(file, 4096);
  if (!text) return {};
  const std::vector<std::string_view> lines = split_lines(*text);
  return lines.empty() ? std::string() : std::string(trim(lines.front()));
}

}  // namespace

std::optional<std::string> worktree_working_on(const std::vector<WorktreeEntry>& entries, const std::string& branch) {
  for (const WorktreeEntry& entry : entries) {
    // Only detached worktrees are examined: while a rebase or bisect runs HEAD is detached, and
    // the branch is named only in these files.
    if (entry.branch) continue;
    const std::optional<std::filesystem::path> folder = git_folder_of(entry.path);
    if (!folder) continue;
    for (const char* marker : {"rebase-merge/head-name", "rebase-apply/head-name"})
      if (first_line_of(*folder / marker) == "refs/heads/" + branch) return entry.path;
    if (first_line_of(*folder / "BISECT_START") == branch) return entry.path;
  }
  return std::nullopt;
}

std::expected<std::vector<std::string>, GitError> files_in_the_way(const std::string& repo, const std::string& from,
                                                                   const std::string& to) {
  // --diff-filter=A with --no-renames lists every path new in `to`, a renamed file's new name
  // among them; -z keeps each path byte for byte.
  const std::string added = VR_TRY(run(git(repo)
                                           .args({"diff", "--name-only", "--no-renames", "--diff-filter=A"})
                                           .unshown_arg("-z")
                                           .unshown_arg("--no-ext-diff")
                                           .value(from)
                                           .value(to)));
  std::vector<std::string> files;
  for (const std::string_view path : nul_fields(added))
    if (!path.empty() && stands_in_the_way(repo, path)) files.emplace_back(path);
  return files;
}

namespace {

// The last normal component, when there is one and it is UTF-8.
std::optional<std::string> final_name(std::string_view path) {
  // For "/src/app" the answer is "app"; "/", "." and ".." give none.
  const auto parts = path_components(path);
  if (parts.empty()) return std::nullopt;
  const std::string last(parts.back());
  if (last == "/" || last == "." || last == ".." || !is_valid_utf8(last)) return std::nullopt;
  return last;
}

std::optional<std::string> parent_of(std::string_view path) {
  auto parts = path_components(path);
  // Only the root alone has no parent; a single relative component such as "app" gives an empty
  // string, not none.
  if (parts.empty() || (parts.size() == 1 && parts[0] == "/")) return std::nullopt;
  parts.pop_back();
  std::string parent;
  for (const std::string_view part : parts) {
    // No slash is added after a leading "/": components "/", "src", "app" give "/src".
    if (!parent.empty() && parent != "/") parent += '/';
    parent += part;
  }
  return parent;
}

}  // namespace

std::expected<bool, GitError> is_clean(const std::string& repo) { return VR_TRY(tree_status(repo)).clean; }

std::expected<std::string, GitError> rev_parse(const std::string& repo, const std::string& ref) {
  // The one caller value passed on as it is: rev-parse's options only print.
  std::string output = VR_TRY(run(git(repo).args({"rev-parse", ref})));
  // trim drops the newline rev-parse prints after its answer.
  return std::string(trim(output));
}

std::expected<std::optional<std::string>, GitError> current_branch(const std::string& repo) {
  const CapturedOutput output = VR_TRY(captured(git(repo).args({"symbolic-ref", "--short", "HEAD"})));
  // Any nonzero exit, a detached HEAD among them, reads as no branch rather than an error.
  if (!output.status.success()) return std::nullopt;
  return std::string(trim(text_of(output.stdout_bytes)));
}

std::expected<std::string, GitError> get_default_branch(const std::string& repo) {
  // Asked in order: what default_branch knows, then origin's HEAD over the network, then "main";
  // an error from either query is passed on.
  if (std::optional<std::string> known = VR_TRY(default_branch(repo))) return *known;
  if (std::optional<std::string> named = VR_TRY(origin_default_branch(repo))) return *named;
  return std::string("main");  // what this function has always answered when nobody knows
}

std::expected<std::optional<std::string>, GitError> origin_default_branch(const std::string& repo) {
  const CapturedOutput answer = VR_TRY(captured(git(repo).args({"ls-remote", "--symref", "origin", "HEAD"})));
  // No origin, or one that cannot be reached, is an unknown default rather than an error.
  if (!answer.status.success()) return std::nullopt;
  return default_branch_from_ls_remote(text_of(answer.stdout_bytes));
}

std::expected<std::string, GitError> main_checkout_root(const std::string& repo) {
  const Command command = git(repo).arg("rev-parse").unshown_arg("--path-format=absolute").arg("--git-common-dir");
  // The common git folder is shared by every worktree, so its parent is the main checkout:
  // /src/app/.git gives /src/app from any linked worktree.
  const std::string common = VR_TRY(run(command));
  auto parent = parent_of(trim(common));
  if (!parent) return std::unexpected(CommandFailure::of(command, "unable to resolve common dir parent"));
  return *parent;
}

std::vector<WorktreeEntry> parse_worktree_list(std::string_view porcelain) {
  // Fields end with NUL and an empty field ends an entry. Paths are taken byte for byte:
  // they may end in blanks or hold line breaks.
  std::vector<WorktreeEntry> entries;
  std::optional<WorktreeEntry> open;
  for (const std::string_view field : nul_fields(porcelain)) {
    // Fields before the first "worktree " field are skipped, and fields not matched below are
    // ignored.
    if (field.starts_with("worktree ")) {
      if (open) entries.push_back(std::move(*open));
      open = WorktreeEntry{std::string(field.substr(9)), std::nullopt, false};
    } else if (!open) {
      continue;
    } else if (field.starts_with("branch ")) {
      std::string_view branch = field.substr(7);
      // "branch refs/heads/feature" is kept as "feature"; a ref outside refs/heads stays whole.
      if (branch.size() > 10 && branch.starts_with("refs/heads/")) branch.remove_prefix(11);
      open->branch = std::string(branch);
    } else if (field == "detached") {
      open->branch.reset();
    } else if (field == "locked" || field.starts_with("locked ")) {
      open->locked = true;
    } else if (field.empty()) {
      entries.push_back(std::move(*open));
      open.reset();
    }
  }
  // The last entry is kept even when the listing ends without its empty field.
  if (open) entries.push_back(std::move(*open));
  return entries;
}

std::expected<std::optional<std::string>, GitError> operation_in_progress(const std::string& worktree) {
  // --absolute-git-dir gives this worktree's own git folder, where a linked worktree keeps its
  // rebase and merge state, not the common one.
  const std::string git_dir = VR_TRY(run(git(worktree).args({"rev-parse", "--absolute-git-dir"})));
  return operation_in_git_dir(std::string(trim(git_dir)));
}

std::expected<std::vector<std::string>, GitError> unmerged_paths(const std::string& worktree) {
  const std::string listing =
      VR_TRY(run(git(worktree).args({"diff", "--name-only", "--diff-filter=U"}).unshown_arg("-z")));
  std::vector<std::string> paths;
  // Blank fields, such as one after the final NUL, are dropped.
  for (const std::string_view path : nul_fields(listing))
    if (!is_blank(path)) paths.emplace_back(path);
  return paths;
}

std::expected<bool, GitError> is_ancestor(const std::string& repo, const std::string& ancestor,
                                          const std::string& descendant) {
  const Command command = git(repo).args({"merge-base", "--is-ancestor"}).value(ancestor).value(descendant);
  const CapturedOutput output = VR_TRY(captured(command));
  if (output.status.success()) return true;
  // merge-base --is-ancestor exits 0 for yes and 1 for no; any other code, or a signal, is a
  // failure, not a no.
  if (output.status.signal == 0 && output.status.code == 1) return false;
  return std::unexpected(failure_of(command, output));
}

std::expected<std::vector<WorktreeEntry>, GitError> list_worktrees(const std::string& repo) {
  // Paths are bytes: read the listing as it is, not as text.
  const Command command = git(repo).args({"worktree", "list", "--porcelain"}).unshown_arg("-z");
  const CapturedOutput output = VR_TRY(captured(command));
  // A nonzero exit is turned into the command's failure here.
  if (!output.status.success()) return std::unexpected(failure_of(command, output));
  return parse_worktree_list(output.stdout_bytes);
}

std::expected<std::optional<WorktreeEntry>, GitError> worktree_with_branch(const std::string& repo,
                                                                           const std::string& branch) {
  return worktree_with_branch(VR_TRY(list_worktrees(repo)), branch);
}

std::optional<WorktreeEntry> worktree_with_branch(const std::vector<WorktreeEntry>& worktrees,
                                                  const std::string& branch) {
  // An entry's optional branch is compared as a whole, so detached entries never match; the first
  // match wins.
  for (const WorktreeEntry& entry : worktrees)
    if (entry.branch == branch) return entry;
  return std::nullopt;
}

std::expected<TreeStatus, GitError> tree_status(const std::string& worktree) {
  // Whether a user's files are at stake must not depend on how they like status shown.
  const std::string listing = VR_TRY(run(git(worktree)
                                             .args({"status", "--porcelain"})
                                             .unshown_arg("-z")
                                             .unshown_arg("--untracked-files=normal")
                                             .unshown_arg("--ignore-submodules=none")));
  TreeStatus status;
  const std::vector<std::string_view> fields = nul_fields(listing);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view entry = fields[i];
    if (entry.size() < 4) continue;
    // Any entry, untracked files included, makes the tree not clean.
    status.clean = false;
    const char index = entry[0], tree = entry[1];
    if (index == 'R' || index == 'C') ++i;  // the next field is the path it came from
    // Untracked (?) and ignored (!) entries are changes, but not tracked ones.
    if (index == '?' || index == '!') continue;
    status.tracked_changes = true;
    // These are git's unmerged pairs: UU, AU, UA, DU, UD, AA and DD; "UU src/a.c" adds "src/a.c".
    const bool unmerged = index == 'U' || tree == 'U' || (index == 'A' && tree == 'A') || (index == 'D' && tree == 'D');
    if (unmerged) status.unmerged.emplace_back(entry.substr(3));
  }
  return status;
}

std::string worktree_dir_for(const std::string& root, const std::string& name) {
  std::string sanitized = name;
  for (char& c : sanitized)
    if (c == '/' || c == '\\') c = '-';
  // Root "/src/app" and name "fix/login" give "/src/app.fix-login"; slashes become dashes so the
  // name makes one folder.
  const std::string final_component = final_name(root).value_or("repo");
  const std::string parent = parent_of(root).value_or(root);
  return below(parent, final_component + "." + sanitized).string();
}

std::optional<std::string> worktree_suffix(const Repository& repo) {
  // The main checkout has no suffix.
  if (path_components(repo.worktree) == path_components(repo.root)) return std::nullopt;
  const auto root_name = final_name(repo.root);
  const auto repo_name = final_name(repo.worktree);
  if (!root_name || !repo_name) return std::nullopt;
  const std::string prefix = *root_name + ".";
  // Worktree "/src/app.fix-login" with root "/src/app" gives "fix-login"; a folder named just
  // "app." gives none.
  if (repo_name->size() > prefix.size() && repo_name->starts_with(prefix)) return repo_name->substr(prefix.size());
  return std::nullopt;
}

std::expected<std::string, OpsError> find_worktree(const std::vector<WorktreeEntry>& worktrees, const std::string& root,
                                                   const std::string& name) {
  const std::string beside = worktree_dir_for(root, name);
  // A branch name first: it says exactly which work is meant.
  if (const std::optional<WorktreeEntry> checked_out = worktree_with_branch(worktrees, name)) return checked_out->path;
  // Then a folder named `name`, or the folder worktree_dir_for would have made for it.
  for (const WorktreeEntry& entry : worktrees)
    if (final_name(entry.path) == name || path_components(entry.path) == path_components(beside)) return entry.path;
  return std::unexpected(OpsError::message("worktree not found: " + name));
}

bool branch_exists(const std::string& repo, const std::string& name) {
  // A failure to run git also reads as no branch.
  auto output = captured(git(repo).args({"show-ref", "--verify", "--quiet", "refs/heads/" + name}));
  return output && output->status.success();
}

std::expected<bool, GitError> has_staged_changes(const std::string& repo) { return has_staged_changes(git(repo)); }

std::expected<bool, GitError> has_staged_changes(Command git_here) {
  // `git_here` is a copy, so these arguments do not reach the caller's command; with
  // PreparedIndex::git() it is the prepared index that is checked.
  git_here.args({"diff", "--cached", "--quiet"});
  const CapturedOutput output = VR_TRY(captured(git_here));
  // 1 says "there are changes"; anything else is git failing to tell.
  if (output.status.success()) return false;
  if (output.status.signal == 0 && output.status.code == 1) return true;
  return std::unexpected(failure_of(git_here, output));
}

std::expected<std::int32_t, GitError> behind_count(const Repository& repo, const std::string& default_branch) {
  const CapturedOutput output =
      VR_TRY(captured(git(repo.worktree).args({"rev-list", "--count", "HEAD..refs/remotes/origin/" + default_branch})));
  if (!output.status.success()) return 0;
  return parse_integer<std::int32_t>(trimmed_stdout(output)).value_or(0);
}

std::expected<bool, GitError> has_unpushed_commits(const Repository& repo) {
  // With no branch, or no remote-tracking ref for it yet, everything counts as unpushed.
  if (!repo.branch) return true;
  const CapturedOutput output = VR_TRY(
      captured(git(repo.worktree)
                   .args({"rev-list", "--count", "refs/remotes/" + repo.push_remote + "/" + *repo.branch + "..HEAD"})));
  if (!output.status.success()) return true;
  return parse_integer<std::int32_t>(trimmed_stdout(output)).value_or(0) > 0;
}

std::expected<void, GitError> refuse_files_in_the_way(const std::string& worktree, const std::string& from,
                                                      const std::string& to, std::string_view operation) {
  const std::vector<std::string> files = VR_TRY(files_in_the_way(worktree, from, to));
  // Nothing is changed either way: the error lists each path, as in "rebase would overwrite files
  // that are here but not committed (a.txt, b/c.txt)".
  if (files.empty()) return {};
  return std::unexpected(GitError::refusal(std::string(operation) +
                                           " would overwrite files that are here but not committed (" +
                                           join(files, ", ") + "); move them away first; nothing was changed"));
}

}  // namespace vantorel::ops
