#include "ops/messages/messages.h"

#include <span>
#include <unordered_set>

#include "base/files.h"
#include "base/home.h"
#include "base/result.h"
#include "base/text.h"
#include "base/walk.h"
#include "engine/config/config.h"
#include "engine/prompt/diff.h"
#include "engine/prompt/diff_noise.h"
#include "engine/prompt/prompt_file.h"
#include "engine/prompt/tokenizer.h"
#include "ops/agent_run.h"
#include "ops/git/runner.h"
#include "ops/json_tree.h"
#include "ops/notes.h"
#include "resources/embedded.h"

namespace vantorel::ops {
namespace {

constexpr std::string_view json_contract = "Return JSON with keys: title, body. No extra text.";
// Conventions files are a few hundred bytes; anything larger is not one.
constexpr std::uint64_t conventions_size_limit = 64 * 1024;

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

// `git_here` (git for the worktree) made a `git diff` reading the same whatever the user's
// diff settings (engine::diff_options).
Command diff_command(Command command) {
  for (const std::string_view option : engine::real_names_option) command.unshown_arg(option);
  command.arg("diff");
  for (const std::string_view option : engine::diff_options) command.unshown_arg(option);
  return command;
}

// Ends a diff command with pathspecs that leave out what `patterns` match: matched on the
// files' real paths by git itself.
Command& leaving_out(Command& command, const std::vector<std::string>& patterns) {
  command.unshown_arg("--");
  for (const std::string& pathspec : engine::diff_pathspecs(patterns)) command.unshown_arg(pathspec);
  return command;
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
  return build_message_prompt(diff, MessageRequest{std::string(instructions), std::nullopt, std::nullopt},
                              MessageKind::commit);
}

std::string build_message_prompt(const std::optional<std::string>& diff, const MessageRequest& request,
                                 MessageKind kind) {
  std::string prompt;
  // Over its budget, every file's stat line and the largest hunks that fit: a prefix would
  // show the first files only.
  if (diff) prompt.append("<vr:diff>\n").append(engine::fit_diff(*diff, diff_token_budget)).append("\n</vr:diff>\n\n");
  if (request.conventions) {
    const bool commit = kind == MessageKind::commit;
    prompt
        .append(commit ? "The repository's commit message rules (commitlint); follow them.\n"
                       : "The repository's pull request template; fill it in for the body.\n")
        .append(commit ? "<vr:commit_conventions>\n" : "<vr:pr_template>\n")
        .append(*request.conventions)
        .append(commit ? "\n</vr:commit_conventions>\n\n" : "\n</vr:pr_template>\n\n");
  }
  prompt.append("<vr:task>\n").append(request.instructions);
  if (request.hint) {
    prompt.append("\n\nThe user read an earlier draft and asks: ").append(*request.hint);
    // What to change means little without what it is to be changed in.
    if (request.earlier_draft)
      prompt.append("\n\nThe earlier draft:\n<vr:earlier_draft>\n")
          .append(*request.earlier_draft)
          .append("\n</vr:earlier_draft>");
  }
  prompt.append("\n</vr:task>");
  return prompt;
}

MessageRequest message_request(const Repository& repo, MessageKind kind, const std::optional<std::string>& hint) {
  static constexpr std::string_view commitlint[] = {
      ".commitlintrc",        ".commitlintrc.json",    ".commitlintrc.yaml",    ".commitlintrc.yml",
      ".commitlintrc.js",     ".commitlintrc.cjs",     ".commitlintrc.mjs",     ".commitlintrc.ts",
      "commitlint.config.js", "commitlint.config.cjs", "commitlint.config.mjs", "commitlint.config.ts",
  };
  static constexpr std::string_view pr_templates[] = {
      ".github/pull_request_template.md", ".github/PULL_REQUEST_TEMPLATE.md", "pull_request_template.md",
      "PULL_REQUEST_TEMPLATE.md",         "docs/pull_request_template.md",    "docs/PULL_REQUEST_TEMPLATE.md",
  };
  const bool commit = kind == MessageKind::commit;
  const std::string instructions_file = std::string(".vr/messages/") + (commit ? "commit.md" : "pr.md");
  const std::span<const std::string_view> conventions_files =
      commit ? std::span<const std::string_view>(commitlint) : std::span<const std::string_view>(pr_templates);

  engine::PromptFiles files(repo.worktree, engine::excluded_patterns(repo.config.exclude));
  files.note(below(repo.worktree, instructions_file));
  for (const std::string_view name : conventions_files) files.note(below(repo.worktree, name));
  // A file the reader refuses is said, not hidden: the message would otherwise follow
  // rules the user did not see being dropped.
  const auto read = [&](std::string_view name, std::uint64_t limit) -> std::optional<std::string> {
    auto text = files.read(below(repo.worktree, name), limit);
    if (text) return std::move(*text);
    if (text.error().kind != engine::FileRefusal::Kind::missing)
      VR_LOG(workflow_log_target, log::Level::warn, "left out of the message prompt",
             log::Field{"file", std::string(name)}, log::Field{"reason", text.error().reason});
    return std::nullopt;
  };

  MessageRequest request{std::string(commit ? commit_message_instructions() : pr_message_instructions()), std::nullopt,
                         hint};
  if (auto text = read(instructions_file, engine::no_size_limit)) {
    request.instructions = std::move(*text);
    request.repository_rules = true;
  } else if (const auto home = home_directory()) {
    // The home's file is the user's own: its links are the user's.
    if (auto home_text = read_text_file(below(*home, instructions_file))) request.instructions = std::move(*home_text);
  }
  for (const std::string_view name : conventions_files) {
    if (auto text = read(name, conventions_size_limit); text && !is_blank(*text)) {
      request.conventions = std::move(*text);
      request.repository_rules = true;
      break;
    }
  }
  return request;
}

std::expected<MessagePayload, OpsError> generate_message(Repository& repo, const std::string& prompt,
                                                         std::string_view writer, AgentMayCommit may_commit) {
  const engine::AgentRunResult run = VR_TRY(run_headless_agent(
      repo.worktree, repo.config, prompt + "\n\n" + std::string(json_contract), engine::AgentTask::write_text));
  VR_TRY(check_after_agent(repo, writer, may_commit));
  ReadMessage read = VR_TRY(read_message_output(run.stdout_text));
  if (!read.as_json)
    VR_LOG(workflow_log_target, log::Level::warn,
           "the agent did not answer with the JSON asked for; its first line is the subject",
           log::Field{"subject", read.payload.title});
  return std::move(read.payload);
}

std::expected<std::optional<std::string>, OpsError> staged_diff(const Repository& repo, const Command& git_here) {
  const auto staged = [&](std::string_view form, const std::vector<std::string>& patterns) {
    Command command = diff_command(git_here);
    command.arg("--cached").unshown_arg("--ignore-submodules=none");
    if (!form.empty()) command.unshown_arg(form);
    return run(leaving_out(command, patterns));
  };
  std::string diff = VR_TRY(staged("", engine::excluded_patterns(repo.config.exclude)));
  // Only lock files or excluded files staged: still a change to commit. Lock files are told
  // by their stat; files the configuration excludes never by name, only by their number.
  if (is_blank(diff)) diff = VR_TRY(staged("--stat", engine::configured_patterns(repo.config.exclude)));
  if (is_blank(diff)) {
    const std::string count = VR_TRY(staged("--shortstat", {}));
    if (!is_blank(count))
      diff = "Only files that the configuration's exclude list keeps out of prompts are staged:\n" + count;
  }
  if (is_blank(diff)) return std::nullopt;
  return diff;
}

std::expected<CommitMessage, OpsError> generate_commit_message(Repository& repo, const std::string& diff,
                                                               const std::optional<std::string>& hint,
                                                               const std::optional<std::string>& earlier_draft) {
  MessageRequest request = message_request(repo, MessageKind::commit, hint);
  request.earlier_draft = earlier_draft;
  MessagePayload payload = VR_TRY(generate_message(repo, build_message_prompt(diff, request, MessageKind::commit),
                                                   "agent writing the commit message", AgentMayCommit::yes));
  return CommitMessage{std::move(payload), request.repository_rules};
}

std::expected<MessagePayload, OpsError> generate_pr_message(Repository& repo, const std::string& default_branch) {
  const CapturedOutput branch = VR_TRY(captured(
      engine::branch_diff_command(repo.worktree, default_branch, engine::excluded_patterns(repo.config.exclude))));
  return generate_pr_message_for_diff(repo, diff_or_nothing(branch));
}

std::expected<MessagePayload, OpsError> generate_pr_message_for_diff(Repository& repo,
                                                                     const std::optional<std::string>& diff) {
  const MessageRequest request = message_request(repo, MessageKind::pr, std::nullopt);
  // gh's diff of the pull request comes whole: lock files and excluded files are left out here.
  std::optional<std::string> shown = diff;
  if (shown) shown = engine::without_excluded_files(*shown, engine::excluded_patterns(repo.config.exclude));
  if (shown && is_blank(*shown)) shown.reset();
  return generate_message(repo, build_message_prompt(shown, request, MessageKind::pr), "agent writing the pull request",
                          AgentMayCommit::no);
}

std::expected<MessagePayload, OpsError> parse_message_output(std::string_view output) {
  return VR_TRY(read_message_output(output)).payload;
}

std::expected<ReadMessage, OpsError> read_message_output(std::string_view output) {
  const std::string_view text = trim(output);
  if (text.empty()) return std::unexpected(OpsError::parse("empty message output"));
  if (auto payload = payload_of_text(text)) return ReadMessage{*payload, true};
  if (auto payload = fenced_payload(text)) return ReadMessage{*payload, true};
  if (auto payload = scanned_payload(text)) return ReadMessage{*payload, true};
  return ReadMessage{first_line_and_rest(text), false};
}

}  // namespace vantorel::ops
