#include "ops/gh/pull_requests.h"

#include <chrono>

#include "base/interrupt.h"
#include "base/text.h"
#include "ops/git/queries.h"
#include "ops/git/runner.h"
#include "ops/json_tree.h"
#include "ops/notes.h"

namespace vantorel::ops {
namespace {

std::string trimmed_stdout(const CapturedOutput& output) { return std::string(trim(text_of(output.stdout_bytes))); }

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
  if (const JsonNode* draft = VR_TRY(single_field(node, "isDraft"))) {
    if (draft->kind != JsonNode::Kind::boolean)
      return std::unexpected("invalid type for `isDraft`: expected a boolean");
    pr.is_draft = draft->boolean;
  }
  const JsonNode* number = VR_TRY(single_field(node, "number"));
  if (number == nullptr) return std::unexpected("missing field `number`");
  if (number->kind != JsonNode::Kind::unsigned_integer)
    return std::unexpected("invalid type for `number`: expected an unsigned integer");
  pr.number = number->unsigned_integer;
  return pr;
}

// The numbers of a `gh pr list --json number` output.
std::expected<std::vector<std::uint64_t>, std::string> parse_pr_numbers(std::string_view json) {
  const JsonNode list = VR_TRY(parse_json(json));
  if (list.kind != JsonNode::Kind::array) return std::unexpected("invalid type: expected an array");
  std::vector<std::uint64_t> numbers;
  for (const JsonNode& item : list.items) {
    if (item.kind != JsonNode::Kind::object) return std::unexpected("invalid type: expected an object");
    const JsonNode* number = VR_TRY(single_field(item, "number"));
    if (number == nullptr || number->kind != JsonNode::Kind::unsigned_integer)
      return std::unexpected("missing field `number`");
    numbers.push_back(number->unsigned_integer);
  }
  return numbers;
}

}  // namespace

std::expected<std::vector<GhPr>, std::string> parse_pr_list(std::string_view json) {
  const JsonNode list = VR_TRY(parse_json(json));
  if (list.kind != JsonNode::Kind::array) return std::unexpected("invalid type: expected an array of pull requests");
  std::vector<GhPr> prs;
  for (const JsonNode& item : list.items) prs.push_back(VR_TRY(read_pr(item)));
  return prs;
}

std::expected<bool, GitError> pr_exists(const std::string& repo) {
  const CapturedOutput output = VR_TRY(captured(gh(repo).args({"pr", "view", "--json", "state", "-q", ".state"})));
  return output.status.success() && !trimmed_stdout(output).empty();
}

std::expected<std::string, GitError> pr_create_draft(const std::string& repo) {
  return std::string(trim(VR_TRY(checked(gh(repo).args({"pr", "create", "--draft", "--fill"})))));
}

std::expected<void, GitError> pr_merge_squash_auto(const std::string& repo) {
  VR_TRY(checked(gh(repo).args({"pr", "merge", "--squash", "--auto"})));
  return {};
}

std::expected<std::optional<GhPr>, OpsError> open_pr_for_current_branch(const std::string& repo) {
  const std::optional<std::string> branch = VR_TRY(current_branch(repo));
  if (!branch) return std::unexpected(OpsError::message("not on a branch"));
  const CapturedOutput output =
      VR_TRY(captured(gh(repo).args({"pr", "list", "--head", *branch, "--json", "url,state,isDraft,number"})));
  if (!output.status.success()) return std::optional<GhPr>();
  auto prs = parse_pr_list(text_of(output.stdout_bytes));
  if (!prs) return std::optional<GhPr>();  // unreadable output counts as no pull request
  for (GhPr& pr : *prs)
    if (ascii_upper(pr.state) == "OPEN") return std::optional<GhPr>(std::move(pr));
  return std::optional<GhPr>();
}

std::expected<bool, OpsError> has_open_pr(const std::string& repo) {
  return VR_TRY(open_pr_for_current_branch(repo)).has_value();
}

std::expected<std::optional<std::uint64_t>, OpsError> pr_number(const std::string& repo) {
  const CapturedOutput output = VR_TRY(captured(gh(repo).args({"pr", "view", "--json", "number", "-q", ".number"})));
  if (!output.status.success()) return std::nullopt;
  return parse_decimal(trimmed_stdout(output));
}

std::expected<std::optional<std::string>, OpsError> pr_state(const std::string& repo, std::uint64_t number) {
  const CapturedOutput output =
      VR_TRY(captured(gh(repo).args({"pr", "view", std::to_string(number), "--json", "state", "-q", ".state"})));
  std::string state = trimmed_stdout(output);
  if (!output.status.success() || state.empty()) return std::nullopt;
  return state;
}

std::optional<std::string> pr_url(const std::string& repo) {
  auto output = recorded(gh(repo).args({"pr", "view", "--json", "url", "-q", ".url"}));
  if (!output) return std::nullopt;
  std::string url = trimmed_stdout(*output);
  if (url.empty()) return std::nullopt;
  return url;
}

std::expected<std::optional<std::string>, OpsError> pr_diff(const std::string& repo) {
  const CapturedOutput output = VR_TRY(captured(gh(repo).args({"pr", "diff"})));
  std::string diff = text_of(output.stdout_bytes);
  if (!output.status.success() || is_blank(diff)) return std::nullopt;
  return diff;
}

std::expected<std::string, OpsError> pr_create(const std::string& repo, const std::string& title,
                                               const std::string& body, const std::string& base) {
  // Messages show "gh pr create": the title and body can be long.
  Command command = gh(repo).args({"pr", "create"});
  for (const std::string& argument :
       {std::string("--title"), title, std::string("--body"), body, std::string("--base")})
    command.unshown_arg(argument);
  command.unshown_value(base);
  const CapturedOutput output = VR_TRY(captured(command));
  if (!output.status.success()) return std::unexpected(ops_failure(command, output));
  return trimmed_stdout(output);
}

std::expected<void, OpsError> pr_edit(const std::string& repo, std::uint64_t number, const std::string& title,
                                      const std::string& body) {
  Command command = gh(repo).args({"pr", "edit"});
  for (const std::string& argument :
       {std::to_string(number), std::string("--title"), title, std::string("--body"), body})
    command.unshown_arg(argument);
  const CapturedOutput output = VR_TRY(captured(command));
  if (!output.status.success()) return std::unexpected(ops_failure(command, output));
  return {};
}

std::expected<void, OpsError> pr_edit_current(const std::string& repo, const std::string& title,
                                              const std::string& body) {
  VR_TRY(recorded(gh(repo).args({"pr", "edit", "--title", title, "--body", body})));
  return {};
}

std::expected<void, OpsError> pr_ready(const std::string& repo, std::uint64_t number) {
  const Command command = gh(repo).args({"pr", "ready"}).unshown_arg(std::to_string(number));
  const CapturedOutput output = VR_TRY(captured(command));
  if (!output.status.success()) return std::unexpected(ops_failure(command, output));
  return {};
}

void pr_ready_current(const std::string& repo) { (void)recorded(gh(repo).args({"pr", "ready"})); }

Command merge_command(const std::string& repo, std::optional<std::uint64_t> number, MergeWhen when,
                      const std::string& subject, const std::string& body) {
  Command command = gh(repo).args({"pr", "merge"});
  if (number) command.arg(std::to_string(*number));
  command.arg("--squash");
  if (when == MergeWhen::automatically) command.arg("--auto");
  command.args({"--subject", subject});
  if (!is_blank(body)) command.args({"--body", body});
  return command;
}

std::expected<void, OpsError> pr_merge_auto(const std::string& repo, const std::string& subject,
                                            const std::string& body) {
  VR_TRY(recorded(merge_command(repo, std::nullopt, MergeWhen::automatically, subject, body)));
  return {};
}

std::expected<void, OpsError> pr_merge_now(const std::string& repo, const std::string& subject,
                                           const std::string& body) {
  VR_TRY(recorded(merge_command(repo, std::nullopt, MergeWhen::now, subject, body)));
  return {};
}

bool refused_as_already_mergeable(std::string_view gh_stderr) {
  return gh_stderr.find("is in clean status") != std::string_view::npos;
}

std::expected<std::vector<std::uint64_t>, OpsError> retarget_pull_requests(const std::string& repo,
                                                                           const std::string& from,
                                                                           const std::string& to) {
  std::vector<std::uint64_t> moved;
  const CapturedOutput listed =
      VR_TRY(captured(gh(repo).args({"pr", "list", "--base", from, "--state", "open", "--json", "number"})));
  if (!listed.status.success()) return moved;
  auto numbers = parse_pr_numbers(text_of(listed.stdout_bytes));
  if (!numbers) return moved;
  for (const std::uint64_t number : *numbers) {
    VR_TRY(recorded(gh(repo).args({"pr", "edit", std::to_string(number), "--base", to})));
    VR_LOG(workflow_log_target, log::Level::warn, "moved a pull request onto another base",
           log::Field{"number", number}, log::Field{"from", from}, log::Field{"to", to});
    moved.push_back(number);
  }
  return moved;
}

std::expected<void, OpsError> ensure_draft_pr(const std::string& repo) {
  if (!command_exists("gh")) return {};
  if (VR_TRY(has_open_pr(repo))) return {};
  VR_TRY(captured(gh(repo).args({"pr", "create", "--draft", "--fill"})));  // a refusal is not reported
  return {};
}

std::expected<void, OpsError> wait_for_merge(const std::string& repo, std::uint64_t number) {
  enter_stage("wait for merge");
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    if (std::chrono::steady_clock::now() - started >= std::chrono::seconds(600))
      return std::unexpected(OpsError::message("timeout waiting for merge"));
    const std::optional<std::string> state = VR_TRY(pr_state(repo, number));
    if (state && ascii_upper(*state) == "MERGED") return {};
    if (state && ascii_upper(*state) == "CLOSED") return std::unexpected(OpsError::message("PR closed without merge"));
    VR_TRY(sleep_interruptibly(std::chrono::seconds(5)));
  }
}

std::expected<std::string, OpsError> pr_base_branch(const std::string& repo) {
  const std::string root = main_checkout_root_or_self(repo);
  const std::optional<std::string> current = VR_TRY(current_branch(repo));
  if (!current) return std::unexpected(OpsError::message("not on a branch"));
  auto worktrees = list_worktrees(root);
  if (!worktrees) return VR_TRY(get_default_branch(root));
  const WorktreeEntry* entry = nullptr;
  for (const WorktreeEntry& candidate : *worktrees)
    if (candidate.branch == *current) {
      entry = &candidate;
      break;
    }
  if (entry == nullptr || !entry->parent || *entry->parent == *current || reads_as_option(*entry->parent))
    return VR_TRY(get_default_branch(root));
  const std::string& parent = *entry->parent;
  if (parent == "main") return std::string("main");
  const CapturedOutput output =
      VR_TRY(captured(gh(repo).args({"pr", "view"}).value(parent).args({"--json", "state", "-q", ".state"})));
  if (!output.status.success()) return parent;
  if (ascii_upper(trimmed_stdout(output)) == "MERGED") return std::string("main");
  return parent;
}

}  // namespace vantorel::ops
