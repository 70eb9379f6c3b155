#include "ops/messages/messages.h"

#include <unordered_set>

#include "base/result.h"
#include "base/text.h"
#include "engine/config/config.h"
#include "engine/prompt/tokenizer.h"
#include "ops/agent_run.h"
#include "ops/git/runner.h"
#include "ops/json_tree.h"
#include "resources/embedded.h"

namespace vantorel::ops {
namespace {

constexpr std::string_view json_contract = "Return JSON with keys: title, body. No extra text.";
constexpr std::string_view truncation_notice = "\n\n[...diff truncated to fit context limit...]";

std::string_view document(std::string_view name) {
  const auto found = resources::find(resources::documents(), name);
  VR_ASSERT(found.has_value());
  return *found;
}

// A payload from JSON: {"title": str, "body": str} (other members ignored, neither given
// twice) or ["title", "body"].
std::optional<MessagePayload> payload_of(const JsonNode& node) {
  if (node.kind == JsonNode::Kind::array) {
    if (node.items.size() != 2 || node.items[0].kind != JsonNode::Kind::string ||
        node.items[1].kind != JsonNode::Kind::string)
      return std::nullopt;
    return MessagePayload{node.items[0].string, node.items[1].string};
  }
  if (node.kind != JsonNode::Kind::object) return std::nullopt;
  auto title = single_field(node, "title");
  auto body = single_field(node, "body");
  if (!title || !body || *title == nullptr || *body == nullptr) return std::nullopt;
  if ((*title)->kind != JsonNode::Kind::string || (*body)->kind != JsonNode::Kind::string) return std::nullopt;
  return MessagePayload{(*title)->string, (*body)->string};
}

std::optional<MessagePayload> payload_of_text(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::nullopt;
  return payload_of(*parsed);
}

std::optional<MessagePayload> fenced_payload(std::string_view text) {
  const std::size_t opening = text.find("```json");
  if (opening == std::string_view::npos) return std::nullopt;
  const std::string_view after = text.substr(opening + 7);
  const std::size_t closing = after.find("```");
  if (closing == std::string_view::npos) return std::nullopt;
  return payload_of_text(trim(after.substr(0, closing)));
}

// Whether a JSON object could start at text[open]: after "{" and white space comes a key
// or the closing brace. Code and prose braces fail this at once, without a parser.
bool may_open_object(std::string_view text, std::size_t open) {
  std::size_t next = open + 1;
  while (next < text.size() && (text[next] == ' ' || text[next] == '\n' || text[next] == '\r' || text[next] == '\t'))
    ++next;
  return next < text.size() && (text[next] == '"' || text[next] == '}');
}

// The first payload object in the text. A JSON object that starts at a "{" can end in one
// place only, so each "{" is parsed once, up to where its value ends; objects still open
// where a parse failed would fail the same way and are not parsed again.
std::optional<MessagePayload> scanned_payload(std::string_view text) {
  std::unordered_set<std::size_t> doomed;
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    if (!may_open_object(text, open) || doomed.contains(open)) continue;
    auto value = parse_json_prefix(text, open);
    if (!value) {
      doomed.insert(value.error().open_objects.begin(), value.error().open_objects.end());
      continue;
    }
    if (auto payload = payload_of(value->value)) return payload;
  }
  return std::nullopt;
}

MessagePayload first_line_and_rest(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  MessagePayload payload{std::string(lines.front()), ""};
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (i > 1) payload.body += '\n';
    payload.body.append(lines[i]);
  }
  return payload;
}

std::optional<std::string> diff_or_nothing(const CapturedOutput& output) {
  std::string diff = text_of(output.stdout_bytes);
  if (!output.status.success() || is_blank(diff)) return std::nullopt;
  return diff;
}

}  // namespace

std::string_view commit_message_instructions() { return document("commit_instructions"); }
std::string_view pr_message_instructions() { return document("pr_instructions"); }

std::string build_message_prompt(const std::optional<std::string>& diff, std::string_view instructions) {
  std::string prompt;
  if (diff) {
    std::string_view shown = *diff;
    const bool too_large = engine::count_tokens(shown) > diff_token_budget;
    if (too_large) shown = shown.substr(0, prefix_bytes_of_scalars(shown, diff_character_budget));
    prompt.append("<vr:diff>\n").append(shown);
    if (too_large) prompt.append(truncation_notice);
    prompt.append("\n</vr:diff>\n\n");
  }
  prompt.append("<vr:task>\n").append(instructions).append("\n</vr:task>");
  return prompt;
}

std::expected<MessagePayload, OpsError> generate_message(Repository& repo, const std::string& prompt,
                                                         std::string_view writer, AgentMayCommit may_commit) {
  const engine::AgentRunResult run = VR_TRY(run_headless_agent(
      repo.worktree, repo.config, prompt + "\n\n" + std::string(json_contract), engine::AgentTask::write_text));
  VR_TRY(check_after_agent(repo, writer, may_commit));
  return parse_message_output(run.stdout_text);
}

std::expected<std::optional<std::string>, OpsError> staged_diff(const Repository& repo) {
  std::string diff = VR_TRY(run(git(repo.worktree)
                                    .args({"diff", "--cached"})
                                    .unshown_arg("--no-color")
                                    .unshown_arg("--no-ext-diff")
                                    .unshown_arg("--ignore-submodules=none")));
  if (is_blank(diff)) return std::nullopt;
  return diff;
}

std::expected<MessagePayload, OpsError> generate_commit_message(Repository& repo, const std::string& diff) {
  return generate_message(repo, build_message_prompt(diff, commit_message_instructions()),
                          "agent writing the commit message", AgentMayCommit::yes);
}

std::expected<MessagePayload, OpsError> generate_pr_message(Repository& repo, const std::string& default_branch) {
  const CapturedOutput branch = VR_TRY(captured(
      git(repo.worktree)
          .args({"diff", "--no-color", "--no-ext-diff", "refs/remotes/origin/" + default_branch + "...HEAD"})));
  return generate_message(repo, build_message_prompt(diff_or_nothing(branch), pr_message_instructions()),
                          "agent writing the pull request", AgentMayCommit::no);
}

std::expected<MessagePayload, OpsError> generate_pr_message_for_diff(Repository& repo, const std::string& diff) {
  return generate_message(repo, build_message_prompt(diff, pr_message_instructions()), "agent writing the pull request",
                          AgentMayCommit::no);
}

std::expected<MessagePayload, OpsError> parse_message_output(std::string_view output) {
  const std::string_view text = trim(output);
  if (text.empty()) return std::unexpected(OpsError::parse("empty message output"));
  if (auto payload = payload_of_text(text)) return *payload;
  if (auto payload = fenced_payload(text)) return *payload;
  if (auto payload = scanned_payload(text)) return *payload;
  return first_line_and_rest(text);
}

}  // namespace vantorel::ops
