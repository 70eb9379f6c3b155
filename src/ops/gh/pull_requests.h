// Pull-request work through `gh`, run in the repository or worktree so that gh infers the
// repository. The workflows name the branch and the pull request explicitly rather than
// let gh infer them from the branch's upstream (which, for a branch made from origin/main,
// is main). A failing gh is a failure: "no pull request" is only what gh answers.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command.h"
#include "ops/errors.h"
#include "ops/gh/pull_request_head.h"
#include "ops/git/repository.h"

namespace vantorel::ops {

// One pull request as `gh pr list --json url,state,isDraft,number,headRepositoryOwner,baseRefName`
// prints it.
struct GhPr {
  std::string url;
  std::string state;  // as gh prints it: OPEN, MERGED, CLOSED, ...
  bool is_draft = false;
  std::uint64_t number = 0;
  std::string base;                       // the branch it merges into; empty when gh did not say
  std::optional<std::string> head_owner;  // the login of the head repository's owner, when gh names one

  bool is(std::string_view wanted_state) const;  // the state, whatever its case
};

// The pull requests of a `gh pr list` output: a JSON array of objects with url, state and
// number (isDraft, baseRefName and headRepositoryOwner, an object with a login, optional;
// other keys ignored). Fails with a parse error "gh pr list: " and "missing field `{}`",
// "duplicate field `{}`" or a type or syntax message.
[[nodiscard]] std::expected<std::vector<GhPr>, OpsError> parse_pr_list(std::string_view json);

// Whether `gh pr view` knows a pull request for the branch, whatever its state.
[[nodiscard]] std::expected<bool, GitError> pr_exists(const std::string& repo);
// gh pr create --draft --fill: the new pull request's address.
[[nodiscard]] std::expected<std::string, GitError> pr_create_draft(const std::string& repo);
// gh pr merge --squash --auto
[[nodiscard]] std::expected<void, GitError> pr_merge_squash_auto(const std::string& repo);

// gh installed and logged in, for a workflow to check before it changes anything. Fails
// "gh CLI not found", or "gh is not logged in to GitHub; run `gh auth login`" with gh's
// own words as the reason.
[[nodiscard]] std::expected<void, OpsError> require_gh(const std::string& repo);

// The pull requests from `head` (its branch, from its owner's repository), newest first:
// every one when `open_only` is false. Fails when gh does.
[[nodiscard]] std::expected<std::vector<GhPr>, OpsError> pull_requests_of(const std::string& repo,
                                                                          const PullRequestHead& head, bool open_only);

// The branch's open pull request; absent when it has none. Fails "not on a branch".
[[nodiscard]] std::expected<std::optional<GhPr>, OpsError> open_pr(Repository& repo);

// The branch's open pull request, else its newest one; absent when it never had one.
[[nodiscard]] std::expected<std::optional<GhPr>, OpsError> latest_pr(Repository& repo);

// The head commit of the newest merged pull request from `head`; absent when none was
// merged. Fails when gh does.
[[nodiscard]] std::expected<std::optional<std::string>, OpsError> merged_pr_head(const std::string& repo,
                                                                                 const PullRequestHead& head);

// The state of pull request `number` (as gh prints it).
[[nodiscard]] std::expected<std::string, OpsError> pr_state(const std::string& repo, std::uint64_t number);

// gh pr diff <number>: its diff, absent when blank.
[[nodiscard]] std::expected<std::optional<std::string>, OpsError> pr_diff(const std::string& repo,
                                                                          std::uint64_t number);

// gh pr create --head <head> --base <base> --title <title> --body-file - (the body on
// stdin, whatever its length), the head "owner:branch" from a fork; the new pull request's
// address.
[[nodiscard]] std::expected<std::string, OpsError> pr_create(Repository& repo, const std::string& title,
                                                             const std::string& body, const std::string& base);

// gh pr edit <number> --title <title> --body-file -
[[nodiscard]] std::expected<void, OpsError> pr_edit(const std::string& repo, std::uint64_t number,
                                                    const std::string& title, const std::string& body);
// gh pr ready <number>
[[nodiscard]] std::expected<void, OpsError> pr_ready(const std::string& repo, std::uint64_t number);

enum class MergeWhen { now, automatically };

// gh pr merge <number> --squash [--auto] --subject <subject>, with --body-file - (the body
// on stdin) only when the body is not blank (gh would otherwise fill in its own). Shown
// whole, the subject included: without it the body file would read as the subject.
Command merge_command(const std::string& repo, std::uint64_t number, MergeWhen when, const std::string& subject,
                      const std::string& body);

// What a merge through GitHub did.
enum class MergeResult { merged, auto_merge_enabled };

// Squash auto-merge of pull request `number`; merges at once when GitHub refuses
// auto-merge for a pull request that can be merged already.
[[nodiscard]] std::expected<MergeResult, OpsError> merge_pr(const std::string& repo, std::uint64_t number,
                                                            const std::string& subject, const std::string& body);

// Whether what a failed `gh pr merge --auto` printed is GitHub refusing auto-merge for a
// pull request that can be merged at once ("... is in clean status").
bool refused_as_already_mergeable(std::string_view gh_stderr);

// Moves the open pull requests whose base is `from` onto `to`, so that deleting `from` on
// GitHub does not close them (closed that way, they cannot be reopened). Returns their
// numbers; fails at the first one gh cannot move, and when gh cannot list them.
[[nodiscard]] std::expected<std::vector<std::uint64_t>, OpsError> retarget_pull_requests(const std::string& repo,
                                                                                         const std::string& from,
                                                                                         const std::string& to);

// Before `branch` is deleted where it is pushed (`push_remote`): moves the open pull
// requests based on it onto `to` (retarget_pull_requests). A branch pushed to a fork has
// none: pull requests are based on branches of the base repository, whose branch of that
// name is someone else's and is left alone. True when none is left based on it, false when
// gh could not move them; fails when the remotes' settings cannot be read.
[[nodiscard]] std::expected<bool, OpsError> move_pull_requests_off(Repository& repo, const std::string& branch,
                                                                   const std::string& push_remote,
                                                                   const std::string& to);

// Opens a draft pull request (gh pr create --draft --fill --head <head>) when the branch
// has no open one. Called after a push: a draft that is not opened, gh missing included, is
// an error saying that the commits were pushed (with gh's words when it ran).
[[nodiscard]] std::expected<void, OpsError> ensure_draft_pr(Repository& repo);

// Polls the pull request's state every 5 seconds until MERGED; fails "PR closed without
// merge" when it is CLOSED, "timeout waiting for merge" after 600 seconds.
[[nodiscard]] std::expected<void, OpsError> wait_for_merge(const std::string& repo, std::uint64_t number);

// The base for a new pull request of the branch: the branch it tracks, by its whole name
// (stacked branches), unless that is the branch itself or its pull request was merged;
// else the default branch.
[[nodiscard]] std::expected<std::string, OpsError> pr_base_branch(Repository& repo, const std::string& default_branch);

}  // namespace vantorel::ops
