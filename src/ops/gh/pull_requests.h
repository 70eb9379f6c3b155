// Pull-request work through `gh`, run in the repository or worktree so that gh infers the
// repository and the current branch's pull request itself.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/command.h"
#include "ops/errors.h"

namespace vantorel::ops {

// One pull request as `gh pr list --json url,state,isDraft,number` prints it.
struct GhPr {
  std::string url;
  std::string state;  // as gh prints it: OPEN, MERGED, CLOSED, ...
  bool is_draft = false;
  std::uint64_t number = 0;
};

// The pull requests of a `gh pr list` output: a JSON array of objects with url, state and
// number (isDraft optional, other keys ignored). Fails with "missing field `{}`",
// "duplicate field `{}`" or a type or syntax message.
[[nodiscard]] std::expected<std::vector<GhPr>, std::string> parse_pr_list(std::string_view json);

// --- primitives (GitError) ---

// Whether `gh pr view` knows a pull request for the branch, whatever its state.
[[nodiscard]] std::expected<bool, GitError> pr_exists(const std::string& repo);
// gh pr create --draft --fill: the new pull request's address.
[[nodiscard]] std::expected<std::string, GitError> pr_create_draft(const std::string& repo);
// gh pr merge --squash --auto
[[nodiscard]] std::expected<void, GitError> pr_merge_squash_auto(const std::string& repo);

// --- workflow side (OpsError) ---

// The first OPEN pull request of the current branch; absent when there is none or gh says
// nothing usable. Fails "not on a branch" on a detached HEAD.
[[nodiscard]] std::expected<std::optional<GhPr>, OpsError> open_pr_for_current_branch(const std::string& repo);
[[nodiscard]] std::expected<bool, OpsError> has_open_pr(const std::string& repo);

[[nodiscard]] std::expected<std::optional<std::uint64_t>, OpsError> pr_number(const std::string& repo);
[[nodiscard]] std::expected<std::optional<std::string>, OpsError> pr_state(const std::string& repo,
                                                                           std::uint64_t number);
// Never fails: absent on any failure.
std::optional<std::string> pr_url(const std::string& repo);
[[nodiscard]] std::expected<std::optional<std::string>, OpsError> pr_diff(const std::string& repo);

// gh pr create --title --body --base: the new pull request's address.
[[nodiscard]] std::expected<std::string, OpsError> pr_create(const std::string& repo, const std::string& title,
                                                             const std::string& body, const std::string& base);
[[nodiscard]] std::expected<void, OpsError> pr_edit(const std::string& repo, std::uint64_t number,
                                                    const std::string& title, const std::string& body);
[[nodiscard]] std::expected<void, OpsError> pr_edit_current(const std::string& repo, const std::string& title,
                                                            const std::string& body);
[[nodiscard]] std::expected<void, OpsError> pr_ready(const std::string& repo, std::uint64_t number);
// Every failure is ignored.
void pr_ready_current(const std::string& repo);
enum class MergeWhen { now, automatically };

// gh pr merge [<number>] --squash [--auto] --subject <subject> in `repo`, with --body
// <body> only when the body is not blank (gh would otherwise fill in its own).
Command merge_command(const std::string& repo, std::optional<std::uint64_t> number, MergeWhen when,
                      const std::string& subject, const std::string& body);

// gh pr merge --squash --auto --subject <subject> [--body <body> when it is not blank]
[[nodiscard]] std::expected<void, OpsError> pr_merge_auto(const std::string& repo, const std::string& subject,
                                                          const std::string& body);

// gh pr merge --squash --subject <subject> [--body <body> when it is not blank]: merges
// now, for a pull request that GitHub will not put on auto-merge because it can be
// merged already.
[[nodiscard]] std::expected<void, OpsError> pr_merge_now(const std::string& repo, const std::string& subject,
                                                         const std::string& body);

// Whether what a failed `gh pr merge --auto` printed is GitHub refusing auto-merge for a
// pull request that can be merged at once ("... is in clean status").
bool refused_as_already_mergeable(std::string_view gh_stderr);

// Moves the open pull requests whose base is `from` onto `to`, so that deleting `from` on
// GitHub does not close them (closed that way, they cannot be reopened). Returns their
// numbers; fails at the first one gh cannot move. A listing gh cannot give counts as none.
[[nodiscard]] std::expected<std::vector<std::uint64_t>, OpsError> retarget_pull_requests(const std::string& repo,
                                                                                         const std::string& from,
                                                                                         const std::string& to);

// Opens a draft pull request when gh exists and the branch has no open one; best effort:
// only a failure to start gh is an error.
[[nodiscard]] std::expected<void, OpsError> ensure_draft_pr(const std::string& repo);

// Polls the pull request's state every 5 seconds until MERGED; fails "PR closed without
// merge" when it is CLOSED, "timeout waiting for merge" after 600 seconds.
[[nodiscard]] std::expected<void, OpsError> wait_for_merge(const std::string& repo, std::uint64_t number);

// The base for a new pull request of the current branch: the branch its worktree's branch
// tracks (stacked branches) unless that one is merged, else the default branch.
[[nodiscard]] std::expected<std::string, OpsError> pr_base_branch(const std::string& repo);

}  // namespace vantorel::ops
