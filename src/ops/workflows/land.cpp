#include "ops/workflows/land.h"

#include <sys/stat.h>

#include <cerrno>
#include <set>

#include "base/files.h"
#include "base/text.h"
#include "ops/gh/pull_requests.h"
#include "ops/git/operations.h"
#include "ops/git/queries.h"
#include "ops/git/rebase.h"
#include "ops/git/runner.h"
#include "ops/messages/messages.h"
#include "ops/notes.h"
#include "ops/workflows/commit.h"
#include "ops/workflows/lint.h"
#include "ops/workflows/pull_request.h"
#include "ops/workflows/rebase_recovery.h"
#include "ops/workflows/stacks.h"

namespace vantorel::ops {
namespace {

// Files under `folder` that history keeps: tracked, not a nested repository, the same as in
// the last commit, and not flagged skip-worktree or assume-unchanged (whose edits git does
// not show). Paths are relative to the worktree.
std::expected<std::vector<std::string>, GitError> committed_files(const std::string& worktree,
                                                                  const std::string& folder) {
  const std::string listed = VR_TRY(run(git(worktree).args({"ls-files", "-z", "-v", "--stage", "--", folder})));
  const std::string changed =
      VR_TRY(run(git(worktree).args({"diff", "--name-only", "-z", "--no-ext-diff", "HEAD", "--", folder})));
  const std::vector<std::string_view> changed_paths = nul_fields(changed);
  const std::set<std::string_view> differing(changed_paths.begin(), changed_paths.end());
  std::vector<std::string> files;
  for (const std::string_view entry : nul_fields(listed)) {
    // "<tag> <mode> <object> <stage>\t<path>": tag H is a plain cached file (S is
    // skip-worktree, a lower-case tag assume-unchanged); mode 160000 a nested repository.
    const std::size_t tab = entry.find('\t');
    if (tab == std::string_view::npos || !entry.starts_with("H ") || entry.substr(2).starts_with("160000 ")) continue;
    const std::string_view path = entry.substr(tab + 1);
    if (!differing.contains(path)) files.emplace_back(path);
  }
  return files;
}

// Removes `relative` below `worktree` and the folders it leaves empty up to `stop`.
// Links are removed themselves, never followed.
std::expected<void, SystemError> remove_committed_file(const std::string& worktree, const std::string& relative,
                                                       std::string_view stop) {
  const std::filesystem::path path = below(worktree, relative);
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return {};  // already gone
  if (S_ISDIR(status.st_mode)) return {};              // a folder git no longer tracks as a file
  if (::unlink(path.c_str()) != 0) return std::unexpected(system_error("unlink", errno));
  for (std::string folder = relative; folder.find('/') != std::string::npos;) {
    folder.erase(folder.rfind('/'));
    if (folder == stop || ::rmdir(below(worktree, folder).c_str()) != 0) break;
  }
  return {};
}

void note_kept_entries(const std::filesystem::path& scratch) {
  auto left = list_directory(scratch);
  if (left && !left->empty())
    VR_LOG(workflow_log_target, log::Level::warn, "kept what scratch/ holds that was never committed",
           log::Field{"entries", static_cast<std::uint64_t>(left->size())});
}

// The commits of the local `default_branch` that origin's lacks, one line each ("abc1234
// subject"); none when either branch is missing here.
std::expected<std::vector<std::string>, OpsError> unpublished_commits(const Repository& repo,
                                                                      const std::string& default_branch) {
  const CapturedOutput listing =
      VR_TRY(captured(git(repo.worktree)
                          .args({"log", "--no-show-signature", "--format=%h %s"})
                          .value("refs/remotes/origin/" + default_branch + "..refs/heads/" + default_branch)));
  std::vector<std::string> commits;
  if (!listing.status.success()) return commits;
  const std::string text = text_of(listing.stdout_bytes);
  for (const std::string_view line : split_lines(text))
    if (!line.empty()) commits.emplace_back(line);
  return commits;
}

// The repository a land works in, opened once: the one around the path given, or the
// worktree the user named, found in the listing of the repository's worktrees, which the
// checks then read instead of listing them again.
struct LandSite {
  Repository repo;
  std::optional<std::vector<WorktreeEntry>> worktrees;  // listed when a worktree was named
};

std::expected<LandSite, OpsError> open_land_site(const std::string& path, const std::optional<std::string>& name) {
  if (!name) return LandSite{VR_TRY(open_repository(path)), std::nullopt};
  const WorktreeLocation here = VR_TRY(locate_worktree(path));
  std::vector<WorktreeEntry> worktrees = VR_TRY(list_worktrees(here.worktree));
  Repository repo = VR_TRY(open_repository(VR_TRY(find_worktree(worktrees, here.root, *name))));
  return LandSite{std::move(repo), std::move(worktrees)};
}

// Everything a land needs, checked before it changes anything.
std::expected<std::optional<GhPr>, OpsError> check_land(LandSite& site, const LandOptions& options,
                                                        const std::string& branch, const std::string& default_branch) {
  Repository& repo = site.repo;
  // Landing the default branch would commit and push to it, clear its scratch/ and then
  // delete it on origin.
  if (branch == default_branch)
    return std::unexpected(OpsError::message("cannot land " + default_branch + ", the default branch"));
  if (const std::optional<std::string> operation = operation_in_progress(repo))
    return std::unexpected(OpsError::message("a " + *operation + " is in progress; finish or abort it first"));
  if (options.strict && !VR_TRY(tree_status(repo.worktree)).clean)
    return std::unexpected(OpsError::message("uncommitted changes; commit, stash, or rerun without --strict"));
  if (options.local) {
    // The merge is pushed with the default branch: commits made on it here and never
    // published would go out with it.
    if (const std::vector<std::string> unpublished = VR_TRY(unpublished_commits(repo, default_branch));
        !unpublished.empty())
      return std::unexpected(OpsError::message(default_branch + " has commits that origin/" + default_branch +
                                               " lacks (" + join(unpublished, "; ") +
                                               "); a local land would publish them with the merge: push them or "
                                               "move them to a branch first; nothing was landed"));
    // Where the default branch is checked out elsewhere, the merge happens there: that
    // checkout must be able to take it. (Here, the land commits everything first.)
    // (Not this one: the default branch is not landed.)
    if (!site.worktrees) site.worktrees = VR_TRY(list_worktrees(repo.worktree));
    if (const std::optional<WorktreeEntry> holder = worktree_with_branch(*site.worktrees, default_branch))
      VR_TRY(ready_to_merge_into(holder->path, default_branch, branch));
    return std::nullopt;
  }
  VR_TRY(require_gh(repo.worktree));
  std::optional<GhPr> pr = VR_TRY(open_pr(repo));
  if (!pr && !options.create_pr)
    return std::unexpected(OpsError::message("no open PR found; run vr ops pr or use --create-pr"));
  return pr;
}

std::expected<LandReport, OpsError> merge_through_pr(Repository& repo, std::optional<GhPr> pr,
                                                     const std::string& default_branch, LandReport report) {
  enter_stage("pull request");
  if (!pr) {
    VR_TRY(update_pull_request(repo, PrOptions{.refresh = true, .lint = false}));
    pr = VR_TRY(open_pr(repo));
    if (!pr) return std::unexpected(OpsError::message("the pull request was created but gh does not list it"));
  }
  const MessagePayload message = VR_TRY(generate_pr_message(repo, default_branch));
  VR_TRY(pr_edit(repo.worktree, pr->number, message.title, message.body));
  if (pr->is_draft) VR_TRY(pr_ready(repo.worktree, pr->number));
  enter_stage("merge");
  const MergeResult merged = VR_TRY(merge_pr(repo.worktree, pr->number, message.title, message.body));
  report.how = merged == MergeResult::merged ? LandReport::How::merged_now : LandReport::How::auto_merge_enabled;
  report.pull_request_url = pr->url;
  // GitHub merges into the pull request's base: the parent, for a stacked branch.
  if (!pr->base.empty()) report.into = pr->base;
  open_url(pr->url);
  return report;
}

// Merges locally, publishes the default branch, and only then deletes the branch where it
// was pushed, with a lease on the commit that was landed: the landed work never lives on
// the local default branch alone, and a collaborator's later push to the branch is kept.
std::expected<LandReport, OpsError> merge_locally(Repository& repo, const std::string& default_branch,
                                                  LandReport report) {
  enter_stage("merge");
  const std::string& branch = report.branch;
  const std::string landed = repo.head.value_or("");
  VR_TRY(git_land(repo.worktree, LandStrategy::local_merge, default_branch));
  const std::string refspec = "refs/heads/" + default_branch + ":refs/heads/" + default_branch;
  if (auto published = run(git(repo.worktree).args({"push", std::string(origin), refspec})); !published)
    return std::unexpected(OpsError::message("merged " + branch + " into the local " + default_branch +
                                             ", but could not push it (" + GitError(published.error()).display() +
                                             "); origin/" + branch + " is kept")
                               .because(published.error().reason()));
  if (command_exists("gh") && !VR_TRY(move_pull_requests_off(repo, branch, repo.push_remote, default_branch))) {
    VR_LOG(workflow_log_target, log::Level::warn,
           "kept the pushed branch: pull requests based on it could not be moved", log::Field{"branch", branch});
    report.origin_branch_kept = true;
    return report;
  }
  if (!repo.pushed_commit && !repo.upstream) return report;  // never published
  // The work is landed and published by now: a branch the remote keeps is a note, not a
  // failure.
  auto deleted = delete_branch_on(repo, repo.push_remote, branch, landed);
  if (!deleted) {
    VR_LOG(workflow_log_target, log::Level::warn, "kept the pushed branch: it could not be deleted",
           log::Field{"branch", branch}, log::Field{"reason", deleted.error().display()});
    report.origin_branch_kept = true;
  } else if (!*deleted) {
    VR_LOG(workflow_log_target, log::Level::warn,
           "kept the pushed branch: it moved while the land ran (someone pushed to it)", log::Field{"branch", branch});
    report.origin_branch_kept = true;
  }
  return report;
}

}  // namespace

std::expected<void, OpsError> clear_scratch(Repository& repo) {
  const std::filesystem::path scratch = below(repo.worktree, "scratch");
  struct stat status {};
  if (::lstat(scratch.c_str(), &status) != 0) return {};
  enter_stage("clear scratch");
  // Only what history keeps is removed. Files never committed (untracked, ignored) and
  // nested repositories stay: removing them would lose them.
  const std::vector<std::string> files = VR_TRY(committed_files(repo.worktree, "scratch"));
  for (const std::string& file : files) VR_TRY(remove_committed_file(repo.worktree, file, "scratch"));
  note_kept_entries(scratch);
  if (files.empty()) return {};
  // Only the removals: files kept in scratch/ stay out of the commit.
  VR_TRY(run(git(repo.worktree).args({"add", "--update", "--", "scratch"})));
  if (!VR_TRY(has_staged_changes(repo.worktree))) return {};
  return commit_staged(repo, "vr land: clear scratch/");
}

std::expected<LandReport, OpsError> land(const std::string& path, const LandOptions& options) {
  LandSite site = VR_TRY(open_land_site(path, options.worktree));
  Repository& repo = site.repo;
  const std::string branch = VR_TRY(branch_of(repo));
  const std::string default_branch = VR_TRY(default_branch_of(repo));
  const std::optional<GhPr> pr = VR_TRY(check_land(site, options, branch, default_branch));

  if (options.lint) VR_TRY(lint_with_fix(repo));
  const std::optional<std::string> head_at_start = repo.head;
  if (!options.strict) VR_TRY(commit_changes(repo, CommitOptions{.add = true, .lint = false, .push = false}));
  VR_TRY(rebase_onto(repo, RebaseRequest{.onto = "origin/" + default_branch, .push = false, .just_committed = true}));
  VR_TRY(clear_scratch(repo));
  VR_TRY(push_after_rewrite(repo, head_at_start));

  const LandReport report{.branch = branch, .default_branch = default_branch, .into = default_branch};
  const LandReport landed = VR_TRY(options.local ? merge_locally(repo, default_branch, report)
                                                 : merge_through_pr(repo, pr, default_branch, report));
  if (repo.parent_tip) forget_parent(repo.worktree, branch);  // its stack record has served
  return landed;
}

}  // namespace vantorel::ops
