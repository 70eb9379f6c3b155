/*
 * Resolves the Repository value that later workflow steps read. open_repository calls
 * locate_worktree (rev-parse for the folders and branch), then read_refs, which fills head,
 * upstream, push remote, pushed commit, parent-tip records and origin's default branch from one
 * for-each-ref listing; a detached HEAD's commit is read separately. default_branch_of and
 * remote_settings_of fill fields of that value on first use and keep the answer. check_after_agent
 * and reread_head update head and branch after something else moved HEAD, and operation_in_git_dir
 * looks for the marker files git leaves during a stopped operation.
 */
#include "ops/git/repository.h"

#include <algorithm>

#include "base/default_branch.h"
#include "base/files.h"
#include "base/text.h"
#include "ops/git/queries.h"
#include "ops/git/runner.h"

namespace vantorel::ops {
namespace {

constexpr std::string_view heads = "refs/heads/";
constexpr std::string_view remote_refs = "refs/remotes/";
constexpr std::string_view origin_refs = "refs/remotes/origin/";
constexpr std::string_view origin_head = "refs/remotes/origin/HEAD";

// Absent when the prefix is missing or nothing follows it: "refs/heads/main" gives "main", while
// "refs/heads/" alone gives absent.
std::optional<std::string> after_prefix(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix) || text.size() == prefix.size()) return std::nullopt;
  return std::string(text.substr(prefix.size()));
}

// The remote `git push` takes for a branch, from %(push:remotename): empty when nothing
// names one (git then takes origin), "." for a branch tracking one of this repository's
// own, which is published to origin like any other.
std::string push_remote_named(std::string_view remote) {
  return remote.empty() || remote == "." ? std::string(origin) : std::string(remote);
}

// The fields of one line of the for-each-ref listing below.
struct RefLine {
  std::string_view name, commit, symref, upstream_remote, upstream_ref, push_remote;
};

// The first five fields each end at a NUL and the sixth takes the rest of the line, so a line with
// fewer than five NULs is absent. Empty fields stay empty:
// "refs/heads/a\0c1\0\0origin\0refs/heads/a\0origin" has an empty symref.
std::optional<RefLine> ref_line(std::string_view line) {
  constexpr std::size_t count = 6;
  std::string_view fields[count];
  for (std::size_t i = 0; i < count; ++i) {
    // For the last field, min keeps remove_prefix within the view.
    const std::size_t end = i + 1 < count ? line.find('\0') : line.size();
    if (end == std::string_view::npos) return std::nullopt;
    fields[i] = line.substr(0, end);
    line.remove_prefix(std::min(end + 1, line.size()));
  }
  return RefLine{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
}

// Branch, commit, upstream, push remote, every remote's branch of the same name (the push
// remote's among them) and origin/HEAD in one run.
std::expected<void, GitError> read_refs(Repository& repo) {
  // The six %00-separated fields are in the order ref_line reads them. Without a branch, only the
  // parent-tip records and origin/HEAD are listed.
  Command command = git(repo.worktree)
                        .arg("for-each-ref")
                        .unshown_arg(
                            "--format=%(refname)%00%(objectname)%00%(symref)%00%(upstream:remotename)%00%(upstream:"
                            "remoteref)%00%(push:remotename)");
  // Branch names hold no glob characters (git forbids "*", "?" and "["), so the one
  // pattern below matches each remote's branch of that name.
  if (repo.branch) command.arg(std::string(heads) + *repo.branch).arg(std::string(remote_refs) + "*/" + *repo.branch);
  // Every stack record: the branch's own, and any left under the name of a branch since
  // renamed (whose record then lives on in this branch's configuration).
  command.arg(parent_tip_ref("")).arg(std::string(origin_head));
  const std::string listing = VR_TRY(run(command));
  // Kept aside because the ref to look for depends on push_remote, which is set from the branch's
  // own line.
  std::vector<RefLine> remote_branches;
  for (const std::string_view line : split_lines(listing)) {
    const std::optional<RefLine> ref = ref_line(line);
    // Lines that do not split into six fields are skipped.
    if (!ref) continue;
    // Patterns also match the refs below a name ("refs/heads/a" matches "refs/heads/a/b").
    if (repo.branch && ref->name == std::string(heads) + *repo.branch) {
      repo.head = std::string(ref->commit);
      // An upstream whose merge ref is not under refs/heads/ leaves upstream absent, as does one
      // without a remote.
      const std::optional<std::string> upstream_branch = after_prefix(ref->upstream_ref, heads);
      if (!ref->upstream_remote.empty() && upstream_branch)
        repo.upstream = Upstream{std::string(ref->upstream_remote), *upstream_branch};
      repo.push_remote = push_remote_named(ref->push_remote);
    } else if (ref->name.starts_with(parent_tip_ref(""))) {
      // Only the exact record counts as this branch's; a record below it (branch "a", record
      // "parent-tips/a/b") or under any other name sets other_parent_tips.
      if (repo.branch && ref->name == parent_tip_ref(*repo.branch))
        repo.parent_tip = std::string(ref->commit);
      else
        repo.other_parent_tips = true;
    } else if (ref->name == origin_head) {
      // origin/HEAD pointing at "refs/remotes/origin/main" gives "main"; a target outside origin's
      // refs gives absent.
      repo.default_branch = after_prefix(ref->symref, origin_refs);
    } else if (ref->name.starts_with(remote_refs)) {
      // Refs below the name ("origin/a/b" for branch "a") are kept too, but they never equal
      // pushed_ref.
      remote_branches.push_back(*ref);
    }
  }
  // Known only once the branch's own line is read.
  if (repo.branch) {
    // With push remote "fork" and branch "feat", this looks for "refs/remotes/fork/feat"; when no
    // such ref is listed, pushed_commit stays absent.
    const std::string pushed_ref = std::string(remote_refs) + repo.push_remote + "/" + *repo.branch;
    for (const RefLine& ref : remote_branches)
      if (ref.name == pushed_ref) repo.pushed_commit = std::string(ref.commit);
  }
  return {};
}

// "/src/app/.git" gives "/src/app", "/.git" gives "/", and a path without "/" is returned whole.
std::string parent_folder(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return std::string(path);
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace

std::string parent_tip_ref(std::string_view branch) { return "refs/vantorel/parent-tips/" + std::string(branch); }

// With a commit, rev-parse prints the commit and then the full ref name. On a detached HEAD the
// name is "HEAD", so after_prefix leaves the branch absent.
std::expected<HeadPosition, GitError> head_position(const std::string& worktree) {
  const CapturedOutput both =
      VR_TRY(captured(git(worktree).args({"rev-parse", "HEAD", "--symbolic-full-name", "HEAD"})));
  const std::string text = text_of(both.stdout_bytes);
  const std::vector<std::string_view> lines = split_lines(text);
  // Anything other than success with two lines is treated as having no commit yet.
  if (both.status.success() && lines.size() == 2)
    return HeadPosition{std::string(lines[0]), after_prefix(lines[1], heads)};
  // No commit yet: HEAD names an unborn branch.
  const CapturedOutput symbolic = VR_TRY(captured(git(worktree).args({"symbolic-ref", "-q", "HEAD"})));
  HeadPosition position;
  // symbolic-ref -q fails without a message on a detached HEAD, which leaves both fields absent.
  if (symbolic.status.success()) position.branch = after_prefix(trimmed_stdout(symbolic), heads);
  return position;
}

std::expected<WorktreeLocation, GitError> locate_worktree(const std::string& directory) {
  // Folders and the checked-out branch in one run; before the first commit HEAD names
  // nothing yet, and the branch is asked separately.
  const Command folders = git(directory)
                              .arg("rev-parse")
                              .unshown_arg("--path-format=absolute")
                              .args({"--show-toplevel", "--git-dir", "--git-common-dir"});
  // A copy, so that folders stays without the HEAD arguments for the fallback run and the error
  // message.
  Command with_head = folders;
  with_head.args({"--symbolic-full-name", "HEAD"});
  const CapturedOutput both = VR_TRY(captured(with_head));
  const bool head_named = both.status.success();
  // The fallback run is the one whose failure is returned, for example when `directory` is not
  // inside a worktree.
  const std::string listing = head_named ? text_of(both.stdout_bytes) : VR_TRY(run(folders));
  const std::vector<std::string_view> lines = split_lines(listing);
  // Four lines are expected with HEAD (top folder, git folder, common git folder, ref name) and
  // three without it.
  if (lines.size() < (head_named ? 4u : 3u))
    return std::unexpected(CommandFailure::of(folders, "unexpected output: " + listing));
  WorktreeLocation location{.worktree = std::string(lines[0]),
                            .git_dir = std::string(lines[1]),
                            .root = parent_folder(lines[2]),
                            .branch = std::nullopt};
  if (head_named) {
    // A detached HEAD prints "HEAD", which gives an absent branch.
    location.branch = after_prefix(lines[3], heads);
  } else {
    const CapturedOutput symbolic = VR_TRY(captured(git(location.worktree).args({"symbolic-ref", "-q", "HEAD"})));
    if (symbolic.status.success()) location.branch = after_prefix(trimmed_stdout(symbolic), heads);
  }
  return location;
}

std::expected<Repository, GitError> open_repository(const std::string& directory) {
  // Worktree and branch must be set first, because read_refs builds its patterns from them.
  WorktreeLocation location = VR_TRY(locate_worktree(directory));
  Repository repo;
  repo.worktree = std::move(location.worktree);
  repo.git_dir = std::move(location.git_dir);
  repo.root = std::move(location.root);
  repo.branch = std::move(location.branch);
  VR_TRY(read_refs(repo));
  // read_refs sets head only from the branch's own line, so a detached HEAD needs this run; when
  // it fails, as before the first commit, head stays absent.
  if (!repo.branch) {  // detached: the commit is not a branch's
    const CapturedOutput commit = VR_TRY(captured(git(repo.worktree).args({"rev-parse", "-q", "--verify", "HEAD"})));
    if (commit.status.success()) repo.head = trimmed_stdout(commit);
  }
  repo.config = engine::config_or_default(std::filesystem::path(repo.worktree));
  return repo;
}

// The answer is kept in `repo`, so only the first call without origin/HEAD asks origin.
std::expected<std::string, OpsError> default_branch_of(Repository& repo) {
  if (repo.default_branch) return *repo.default_branch;
  if (std::optional<std::string> branch = VR_TRY(origin_default_branch(repo.worktree))) {
    repo.default_branch = branch;
    return *branch;
  }
  return std::unexpected(OpsError::message(
      "cannot tell origin's default branch: origin/HEAD is not set and origin did not say; set it with "
      "`git remote set-head origin --auto` (or `git remote set-head origin <branch>`)"));
}

std::expected<std::string, OpsError> branch_of(const Repository& repo) {
  if (!repo.branch) return std::unexpected(OpsError::message("not on a branch"));
  return *repo.branch;
}

// Only upstreams on origin or on this repository count. A branch that tracks its own name (feat
// tracking origin/feat) or the default branch gives absent; "b" tracking origin's "a", with
// default "main", gives "a".
std::optional<std::string> tracked_parent(const Repository& repo, std::string_view default_branch) {
  if (!repo.branch || !repo.upstream || (repo.upstream->remote != "." && repo.upstream->remote != origin))
    return std::nullopt;
  const std::string& parent = repo.upstream->branch;
  if (parent == *repo.branch || parent == default_branch) return std::nullopt;
  return parent;
}

std::expected<std::string, GitError> push_remote_of(const std::string& worktree, const std::string& branch) {
  const std::string ref = std::string(heads) + branch;
  const std::string listing =
      VR_TRY(run(git(worktree).arg("for-each-ref").unshown_arg("--format=%(refname)%00%(push:remotename)").arg(ref)));
  for (const std::string_view line : split_lines(listing))
    if (line.starts_with(ref + '\0')) return push_remote_named(line.substr(ref.size() + 1));
  // No matching line: the branch does not exist.
  return std::string(origin);
}

std::expected<const RemoteSettings*, GitError> remote_settings_of(Repository& repo) {
  // Read once; the pointer refers into repo.remotes and follows the life of `repo`.
  if (!repo.remotes) repo.remotes = VR_TRY(read_remote_settings(repo.worktree));
  return &*repo.remotes;
}

std::optional<std::string> operation_in_git_dir(const std::string& git_dir) {
  // git keeps the state of a stopped operation in files of the worktree's git folder.
  static constexpr std::pair<std::string_view, std::string_view> markers[] = {
      {"rebase-merge", "rebase"}, {"rebase-apply", "rebase"},
      {"MERGE_HEAD", "merge"},    {"CHERRY_PICK_HEAD", "cherry-pick"},
      {"REVERT_HEAD", "revert"},  {"sequencer", "cherry-pick"},
      {"BISECT_LOG", "bisect"},
  };
  // Checked in order and the first existing marker wins, so a rebase is named before a merge.
  for (const auto& [file, operation] : markers) {
    const std::filesystem::path marker = below(git_dir, file);
    if (!path_exists(marker)) continue;
    // rebase-apply also holds a patch series that `git am` is applying.
    if (file == "rebase-apply" && path_exists(below(marker.string(), "applying"))) return std::string("am");
    return std::string(operation);
  }
  return std::nullopt;
}

std::optional<std::string> operation_in_progress(const Repository& repo) { return operation_in_git_dir(repo.git_dir); }

std::expected<void, OpsError> check_after_agent(Repository& repo, std::string_view agent, AgentMayCommit may_commit) {
  const auto [head, branch] = VR_TRY(head_position(repo.worktree));
  const std::string stopped = "stopped after the " + std::string(agent) + ": ";
  const std::string left_alone = "; nothing more was done";
  // The checks go in this order: an operation left in progress, then a branch switch, then a moved
  // HEAD.
  if (const std::optional<std::string> operation = operation_in_progress(repo))
    return std::unexpected(OpsError::message(stopped + "it left a " + *operation + " in progress" + left_alone));
  // Two absent branches compare equal, so a HEAD that stays detached passes here.
  if (branch != repo.branch) {
    const std::string from = repo.branch.value_or("a detached HEAD");
    const std::string to = branch ? *branch : "a detached HEAD";
    return std::unexpected(
        OpsError::message(stopped + "it switched the worktree from " + from + " to " + to + left_alone));
  }
  // An unchanged commit passes even when the agent may not commit.
  if (head == repo.head) return {};
  // An absent new head never descends; an absent old head (no commit before) makes any new commit
  // a descendant.
  const bool descends = head && (!repo.head || VR_TRY(is_ancestor(repo.worktree, *repo.head, *head)));
  if (!descends || may_commit == AgentMayCommit::no) {
    // A descendant reached here means committing was not allowed, hence "committed on"; anything
    // else is reported as a move.
    const std::string what = descends ? "it committed on " : "it moved ";
    return std::unexpected(OpsError::message(stopped + what + repo.branch.value_or("HEAD") + " (now at " +
                                             head.value_or("no commit") + ")" + left_alone));
  }
  // Later steps then act on the agent's commits.
  repo.head = head;
  return {};
}

std::expected<void, GitError> reread_head(Repository& repo) {
  const HeadPosition position = VR_TRY(head_position(repo.worktree));
  // Only head and branch are refreshed; upstream, push_remote and pushed_commit keep their values
  // from open_repository.
  repo.head = position.commit;
  repo.branch = position.branch;
  return {};
}

}  // namespace vantorel::ops
