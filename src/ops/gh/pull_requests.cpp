/*
 * Wraps the gh command line for the workflows' pull requests. Each function runs gh in the
 * repository and parses its JSON output through the readers here. gh filters listings by branch
 * name alone, so each listing is narrowed to pull requests whose head owner matches. Malformed
 * listings become parse errors prefixed "gh pr list: ". Creating, editing, readying and merging
 * report failures in the command's own words, while pr_exists, pr_create_draft and
 * pr_merge_squash_auto return GitError. Opening a draft, retargeting, waiting for a merge and
 * choosing a base build on these calls.
 */
#include "ops/gh/pull_requests.h"

#include <algorithm>
#include <chrono>

#include "base/interrupt.h"
#include "base/text.h"
#include "ops/git/runner.h"
#include "ops/json_tree.h"
#include "ops/notes.h"

namespace vantorel::ops {
namespace {

// What the workflows read of each listed pull request.
constexpr std::string_view pr_fields = "url,state,isDraft,number,headRepositoryOwner,baseRefName";

// The login of a headRepositoryOwner value ({"id": ..., "login": ...}); absent for null
// (gh's answer when the head repository is gone).
std::expected<std::optional<std::string>, std::string> owner_login(const JsonNode* owner) {
  // A missing field and a JSON null both read as no owner, so a pull request whose head repository
  // is gone is not rejected here. owned_by then accepts it only when the head's own owner is
  // unknown.
  if (owner == nullptr || owner->kind == JsonNode::Kind::null) return std::nullopt;
  const std::string invalid = "invalid type for `headRepositoryOwner`: expected an object with a login";
  if (owner->kind != JsonNode::Kind::object) return std::unexpected(invalid);
  const JsonNode* login = VR_TRY(single_field(*owner, "login"));
  if (login == nullptr || login->kind != JsonNode::Kind::string) return std::unexpected(invalid);
  return login->string;
}

// url, state and number are required, while isDraft and baseRefName are optional. A baseRefName of
// another type is ignored rather than rejected. The first failing field ends the read with its
// message.
std::expected<GhPr, std::string> read_pr(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::object) return std::unexpected("invalid type: expected a pull request object");
  GhPr pr;
  const auto text_field = [&](const char* key, std::string& out) -> std::expected<void, std::string> {
    const JsonNode* value = VR_TRY(single_field(node, key));
    if (value == nullptr) return std::unexpected("missing field `" + std::string(key) + "`");
    if (value->kind != JsonNode::Kind::string)
      return std::unexpected("invalid type for `" + std::string(key) + "`: expected a string");
    out = value->string;
    return {};
  };
  VR_TRY(text_field("url", pr.url));
  VR_TRY(text_field("state", pr.state));
  // An absent isDraft leaves is_draft as GhPr initializes it.
  if (const JsonNode* draft = VR_TRY(single_field(node, "isDraft"))) {
    if (draft->kind != JsonNode::Kind::boolean)
      return std::unexpected("invalid type for `isDraft`: expected a boolean");
    pr.is_draft = draft->boolean;
  }
  if (const JsonNode* base = VR_TRY(single_field(node, "baseRefName")); base && base->kind == JsonNode::Kind::string)
    pr.base = base->string;
  // number must be parsed as an unsigned integer; any other kind fails.
  const JsonNode* number = VR_TRY(single_field(node, "number"));
  if (number == nullptr) return std::unexpected("missing field `number`");
  if (number->kind != JsonNode::Kind::unsigned_integer)
    return std::unexpected("invalid type for `number`: expected an unsigned integer");
  pr.number = number->unsigned_integer;
  // The inner VR_TRY fails on the field lookup itself. The outer one fails on an owner that is
  // present but not an object with a string login.
  pr.head_owner = VR_TRY(owner_login(VR_TRY(single_field(node, "headRepositoryOwner"))));
  return pr;
}

// What a reader of a `gh pr list` output read, or its message as a parse error.
template <class T>
std::expected<T, OpsError> list_read(std::expected<T, std::string> read) {
  // The prefix makes the display read "parse error: gh pr list: ...".
  if (!read) return std::unexpected(OpsError::parse("gh pr list: " + read.error()));
  return std::move(*read);
}

std::expected<std::vector<GhPr>, std::string> read_pr_list(std::string_view json) {
  const JsonNode list = VR_TRY(parse_json(json));
  if (list.kind != JsonNode::Kind::array) return std::unexpected("invalid type: expected an array of pull requests");
  std::vector<GhPr> prs;
  // One malformed item fails the whole list; no partial list is returned.
  for (const JsonNode& item : list.items) prs.push_back(VR_TRY(read_pr(item)));
  return prs;
}

// The numbers of a `gh pr list --json number` output.
std::expected<std::vector<std::uint64_t>, std::string> read_pr_numbers(std::string_view json) {
  const JsonNode list = VR_TRY(parse_json(json));
  if (list.kind != JsonNode::Kind::array) return std::unexpected("invalid type: expected an array");
  std::vector<std::uint64_t> numbers;
  for (const JsonNode& item : list.items) {
    if (item.kind != JsonNode::Kind::object) return std::unexpected("invalid type: expected an object");
    const JsonNode* number = VR_TRY(single_field(item, "number"));
    // An absent number and one of the wrong kind both read as missing.
    if (number == nullptr || number->kind != JsonNode::Kind::unsigned_integer)
      return std::unexpected("missing field `number`");
    numbers.push_back(number->unsigned_integer);
  }
  return numbers;
}

}  // namespace

// States compare without ASCII case, so "open" and "OPEN" are equal.
bool GhPr::is(std::string_view wanted_state) const { return ascii_upper(state) == ascii_upper(wanted_state); }

std::expected<std::vector<GhPr>, OpsError> parse_pr_list(std::string_view json) {
  return list_read(read_pr_list(json));
}

std::expected<bool, GitError> pr_exists(const std::string& repo) {
  // Only a failure of captured itself ends with an error. A non-zero exit, as when the branch has
  // no pull request, reads as false, and so does an empty state.
  const CapturedOutput output = VR_TRY(captured(gh(repo).args({"pr", "view", "--json", "state", "-q", ".state"})));
  return output.status.success() && !trimmed_stdout(output).empty();
}

std::expected<std::string, GitError> pr_create_draft(const std::string& repo) {
  return std::string(trim(VR_TRY(run(gh(repo).args({"pr", "create", "--draft", "--fill"})))));
}

std::expected<void, GitError> pr_merge_squash_auto(const std::string& repo) {
  VR_TRY(run(gh(repo).args({"pr", "merge", "--squash", "--auto"})));
  return {};
}

std::expected<void, OpsError> require_gh(const std::string& repo) {
  // The binary is checked first, so a missing gh reads as "gh CLI not found" rather than as an io
  // error from starting it.
  if (!command_exists("gh")) return std::unexpected(OpsError::message("gh CLI not found"));
  const Command status = gh(repo).args({"auth", "status"});
  const CapturedOutput output = VR_TRY(captured(status));
  // A failed auth status gives the login hint as the display text and gh's stderr tail as the
  // reason.
  if (!output.status.success())
    return std::unexpected(OpsError::message("gh is not logged in to GitHub; run `gh auth login`")
                               .because(failure_of(status, output).reason()));
  return {};
}

std::expected<std::vector<GhPr>, OpsError> pull_requests_of(const std::string& repo, const PullRequestHead& head,
                                                            bool open_only) {
  // gh filters by the branch name only: whose fork a pull request comes from is read from
  // its head repository's owner.
  const Command command = gh(repo)
                              .args({"pr", "list", "--head"})
                              .value(head.branch)
                              .args({"--state", open_only ? "open" : "all", "--json", pr_fields});
  std::vector<GhPr> prs = VR_TRY(parse_pr_list(VR_TRY(run(command))));
  // A pull request from another account's branch of the same name is dropped. When the head's
  // owner is unknown, every listed one stays.
  std::erase_if(prs, [&](const GhPr& pr) { return !head.owned_by(pr.head_owner); });
  return prs;
}

std::expected<std::optional<GhPr>, OpsError> open_pr(Repository& repo) {
  const PullRequestHead head = VR_TRY(pull_request_head(repo));
  // Only the first open pull request in gh's list order is taken.
  for (GhPr& pr : VR_TRY(pull_requests_of(repo.worktree, head, true)))
    if (pr.is("OPEN")) return std::optional<GhPr>(std::move(pr));
  return std::nullopt;
}

std::expected<std::optional<GhPr>, OpsError> latest_pr(Repository& repo) {
  const PullRequestHead head = VR_TRY(pull_request_head(repo));
  std::vector<GhPr> prs = VR_TRY(pull_requests_of(repo.worktree, head, false));
  // An open pull request wins over any other. Otherwise the first listed one, whatever its state,
  // is taken as the latest.
  for (GhPr& pr : prs)
    if (pr.is("OPEN")) return std::optional<GhPr>(std::move(pr));
  if (prs.empty()) return std::nullopt;
  return std::optional<GhPr>(std::move(prs.front()));
}

std::expected<std::optional<std::string>, OpsError> merged_pr_head(const std::string& repo,
                                                                   const PullRequestHead& head) {
  const std::string listing =
      VR_TRY(run(gh(repo)
                     .args({"pr", "list", "--head"})
                     .value(head.branch)
                     .args({"--state", "merged", "--json", "number,headRefOid,headRepositoryOwner"})));
  // Unlike the other listings, bad items are skipped rather than failing: non-objects, unreadable
  // or foreign owners, and a missing or empty headRefOid. Only output that is not a JSON array
  // fails.
  auto list = parse_json(listing);
  if (!list || list->kind != JsonNode::Kind::array) return std::unexpected(OpsError::parse("gh pr list: not a list"));
  for (const JsonNode& item : list->items) {
    if (item.kind != JsonNode::Kind::object) continue;
    const auto owner = single_field(item, "headRepositoryOwner");
    if (!owner) continue;
    const auto login = owner_login(*owner);
    // login holds an optional owner: a null owner gives nullopt, which owned_by accepts only when
    // the head's owner is unknown.
    if (!login || !head.owned_by(*login)) continue;
    auto commit = single_field(item, "headRefOid");
    // Returns the head commit of the first matching merged pull request that names one.
    if (commit && *commit != nullptr && (*commit)->kind == JsonNode::Kind::string && !(*commit)->string.empty())
      return std::optional<std::string>((*commit)->string);
  }
  return std::nullopt;
}

std::expected<std::string, OpsError> pr_state(const std::string& repo, std::uint64_t number) {
  const std::string state =
      VR_TRY(run(gh(repo).args({"pr", "view", std::to_string(number), "--json", "state", "-q", ".state"})));
  // Trimmed, so gh's trailing newline does not spoil comparisons with the state names.
  return std::string(trim(state));
}

std::expected<std::optional<std::string>, OpsError> pr_diff(const std::string& repo, std::uint64_t number) {
  std::string diff = VR_TRY(run(gh(repo).args({"pr", "diff", std::to_string(number)})));
  // An empty or whitespace-only diff reads as no diff.
  if (is_blank(diff)) return std::nullopt;
  return diff;
}

std::expected<std::string, OpsError> pr_create(Repository& repo, const std::string& title, const std::string& body,
                                               const std::string& base) {
  // The head label is "owner:branch" when the branch is pushed to a fork, else the bare branch.
  const PullRequestHead head = VR_TRY(pull_request_head(repo));
  // Messages show "gh pr create": the title can be long.
  Command command = gh(repo.worktree).args({"pr", "create"});
  command.unshown_arg("--head").unshown_value(head.label()).unshown_arg("--base").unshown_value(base);
  // "--body-file -" makes gh read the body from standard input, which run's second argument
  // supplies, so the body never appears on the command line.
  command.unshown_arg("--title").unshown_arg(title).unshown_arg("--body-file").unshown_arg("-");
  auto created = run(command, body);
  // A failure reads "command failed: <command>\n<stderr>" rather than through GitError.
  if (!created) return std::unexpected(OpsError::command_failed(created.error()));
  return std::string(trim(*created));
}

std::expected<void, OpsError> pr_edit(const std::string& repo, std::uint64_t number, const std::string& title,
                                      const std::string& body) {
  Command command = gh(repo).args({"pr", "edit"});
  // The number, --title and the title are all unshown, so a failure message shows just "gh pr
  // edit".
  for (const std::string& argument : {std::to_string(number), std::string("--title"), title})
    command.unshown_arg(argument);
  command.unshown_arg("--body-file").unshown_arg("-");
  if (auto edited = run(command, body); !edited) return std::unexpected(OpsError::command_failed(edited.error()));
  return {};
}

std::expected<void, OpsError> pr_ready(const std::string& repo, std::uint64_t number) {
  const Command command = gh(repo).args({"pr", "ready"}).unshown_arg(std::to_string(number));
  if (auto ready = run(command); !ready) return std::unexpected(OpsError::command_failed(ready.error()));
  return {};
}

Command merge_command(const std::string& repo, std::uint64_t number, MergeWhen when, const std::string& subject,
                      const std::string& body) {
  Command command = gh(repo).args({"pr", "merge", std::to_string(number), "--squash"});
  // automatically adds --auto, so GitHub merges once its required checks pass; now merges at once.
  if (when == MergeWhen::automatically) command.arg("--auto");
  // The subject is the value of --subject wherever it stands: gh reads the argument after
  // it as its value, even one beginning with "-".
  command.arg("--subject").arg(subject);
  // A blank body adds no --body-file, and merge_pr then sends no input to match.
  if (!is_blank(body)) command.args({"--body-file", "-"});
  return command;
}

std::expected<MergeResult, OpsError> merge_pr(const std::string& repo, std::uint64_t number, const std::string& subject,
                                              const std::string& body) {
  // The same input serves both attempts: empty when the body is blank, exactly as merge_command
  // decides whether to read it.
  const std::string_view input = is_blank(body) ? std::string_view() : std::string_view(body);
  auto enabled = run(merge_command(repo, number, MergeWhen::automatically, subject, body), input);
  if (enabled) return MergeResult::auto_merge_enabled;
  // Only gh's "is in clean status" refusal falls through to a direct merge; every other failure is
  // reported.
  if (!refused_as_already_mergeable(enabled.error().stderr_text))
    return std::unexpected(OpsError::command_failed(enabled.error()));
  VR_LOG(workflow_log_target, log::Level::warn, "merging now: the pull request can be merged already");
  if (auto merged = run(merge_command(repo, number, MergeWhen::now, subject, body), input); !merged)
    return std::unexpected(OpsError::command_failed(merged.error()));
  return MergeResult::merged;
}

bool refused_as_already_mergeable(std::string_view gh_stderr) {
  // A plain substring search over the whole stderr; other wordings of that refusal are not
  // recognised.
  return gh_stderr.find("is in clean status") != std::string_view::npos;
}

std::expected<std::vector<std::uint64_t>, OpsError> retarget_pull_requests(const std::string& repo,
                                                                           const std::string& from,
                                                                           const std::string& to) {
  std::vector<std::uint64_t> moved;
  const std::string listed =
      VR_TRY(run(gh(repo).args({"pr", "list", "--base"}).value(from).args({"--state", "open", "--json", "number"})));
  // Each open pull request on `from` is edited in turn. The first failed edit ends the loop, and
  // the pull requests already moved stay moved. Their numbers are then not returned.
  for (const std::uint64_t number : VR_TRY(list_read(read_pr_numbers(listed)))) {
    const Command edit = gh(repo).args({"pr", "edit", std::to_string(number), "--base"}).value(to);
    if (auto edited = run(edit); !edited) return std::unexpected(OpsError::command_failed(edited.error()));
    VR_LOG(workflow_log_target, log::Level::warn, "moved a pull request onto another base",
           log::Field{"number", number}, log::Field{"from", from}, log::Field{"to", to});
    moved.push_back(number);
  }
  return moved;
}

std::expected<bool, OpsError> move_pull_requests_off(Repository& repo, const std::string& branch,
                                                     const std::string& push_remote, const std::string& to) {
  // A branch published from a fork is not retargeted, and this reports true.
  if (VR_TRY(pull_request_head(repo, branch, push_remote)).from_fork) return true;
  // A failed retarget yields false and its error is dropped; it does not fail the call.
  return retarget_pull_requests(repo.worktree, branch, to).has_value();
}

std::expected<void, OpsError> ensure_draft_pr(Repository& repo) {
  // Every failure here reads "pushed, but no draft pull request was opened: ...". The reason is
  // gh's stderr tail, or the error's display when there is no tail.
  const auto not_opened = [](const std::string& what, const std::string& why) {
    return std::unexpected(OpsError::message("pushed, but no draft pull request was opened: " + what).because(why));
  };
  if (!command_exists("gh")) return not_opened("gh is not installed", "");
  auto existing = open_pr(repo);
  if (!existing)
    return not_opened("gh could not list the pull requests",
                      existing.error().reason().empty() ? existing.error().display() : existing.error().reason());
  // An open pull request for this head already exists, so nothing is opened.
  if (*existing) return {};
  const PullRequestHead head = VR_TRY(pull_request_head(repo));
  // --fill takes the title and body from the commits; --head names the fork's owner when the
  // branch is pushed to one.
  const Command create = gh(repo.worktree).args({"pr", "create", "--draft", "--fill", "--head"}).value(head.label());
  if (auto created = run(create); !created) return not_opened("gh pr create failed", created.error().reason());
  return {};
}

std::expected<void, OpsError> wait_for_merge(const std::string& repo, std::uint64_t number) {
  enter_stage("wait for merge");
  // Each pass checks the 600-second limit before polling gh, then sleeps five seconds. An
  // interrupted sleep ends the wait with its error.
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    if (std::chrono::steady_clock::now() - started >= std::chrono::seconds(600))
      return std::unexpected(OpsError::message("timeout waiting for merge"));
    const std::string state = VR_TRY(pr_state(repo, number));
    if (ascii_upper(state) == "MERGED") return {};
    // A closed pull request will not merge, so the wait ends at once.
    if (ascii_upper(state) == "CLOSED") return std::unexpected(OpsError::message("PR closed without merge"));
    VR_TRY(sleep_interruptibly(std::chrono::seconds(5)));
  }
}

std::expected<std::string, OpsError> pr_base_branch(Repository& repo, const std::string& default_branch) {
  // Only fails when HEAD is not on a branch; the name is not used further.
  VR_TRY(branch_of(repo));
  // A parent is a branch of this repository, or of origin: the one GitHub knows.
  const std::optional<std::string> tracked = tracked_parent(repo, default_branch);
  // No tracked parent, or one whose name reads as an option, falls back to the default branch.
  if (!tracked || reads_as_option(*tracked)) return default_branch;
  const std::string& parent = *tracked;
  // A parent whose pull request was merged is gone into the default branch. The parent is
  // the user's, published where the branch is.
  const PullRequestHead parent_head = VR_TRY(pull_request_head(repo, parent, repo.push_remote));
  const std::vector<GhPr> prs = VR_TRY(pull_requests_of(repo.worktree, parent_head, false));
  const auto any_is = [&](std::string_view state) {
    return std::ranges::any_of(prs, [&](const GhPr& pr) { return pr.is(state); });
  };
  // For example, a parent with one merged and no open pull request gives the default branch. A
  // parent with a merged one and an open one stays the base.
  if (any_is("MERGED") && !any_is("OPEN")) return default_branch;
  return parent;
}

}  // namespace vantorel::ops
