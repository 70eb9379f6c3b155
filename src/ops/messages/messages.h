// Commit messages and pull-request titles and bodies written by an agent: the prompt
// (instructions plus the diff, cut to fit), the headless run, and reading a title and body
// out of whatever the agent printed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/command.h"
#include "ops/errors.h"
#include "ops/git/repository.h"

namespace vantorel::ops {

struct MessagePayload {
  std::string title;
  std::string body;
};

// Diffs counting more tokens than this keep every file's stat line and the largest hunks
// that fit (engine::fit_diff).
inline constexpr std::uint64_t diff_token_budget = 120000;

std::string_view commit_message_instructions();
std::string_view pr_message_instructions();

// "<vr:diff>\n{diff}\n</vr:diff>" (when there is a diff, cut to the budget), a blank line,
// then "<vr:task>\n{instructions}\n</vr:task>".
std::string build_message_prompt(const std::optional<std::string>& diff, std::string_view instructions);

enum class MessageKind { commit, pr };

// What a message agent is given besides the diff.
struct MessageRequest {
  std::string instructions;
  std::optional<std::string> conventions;    // commitlint configuration or pull-request template
  std::optional<std::string> hint;           // the user's word on a rejected draft ("shorter")
  std::optional<std::string> earlier_draft;  // the draft the hint is about, when it is known
  bool repository_rules = false;             // the repository states its own message rules
};

// What the agent is given for a message of `kind`: the instructions (the repository's
// .vr/messages/{commit,pr}.md, else the home's, else the built-in ones), what the
// repository says its messages look like (its commitlint configuration for a commit, its
// pull-request template for a pull request: .github/pull_request_template.md and the
// other usual places), and the user's hint. The repository's files are read through the
// prompt's reader (engine/prompt/prompt_file.h); one it refuses (a link into .git, an
// ignored file, a template in UTF-16, one too large) is left out with a warning.
MessageRequest message_request(const Repository& repo, MessageKind kind, const std::optional<std::string>& hint);

// build_message_prompt with the repository's conventions and the user's hint: the diff,
// then the conventions, then the task (the instructions, and the hint after them).
std::string build_message_prompt(const std::optional<std::string>& diff, const MessageRequest& request,
                                 MessageKind kind);

// Runs the configured agent headless on the prompt (plus the JSON contract sentence) in
// the repository's worktree and reads its output; `writer` names it ("agent writing the
// commit message") when it left the repository otherwise than it found it (see
// check_after_agent). Fails as agent failed (launch error or non-zero exit, with the
// agent's stderr) or parse error.
[[nodiscard]] std::expected<MessagePayload, OpsError> generate_message(Repository& repo, const std::string& prompt,
                                                                       std::string_view writer,
                                                                       AgentMayCommit may_commit);

// What is staged, as a diff (git diff --cached, without lock files and the configuration's
// exclude patterns); when only such files are staged, the lock files' --stat, and of
// excluded files only their number, never their names. Absent when nothing is staged.
// `git_here` is git for the worktree, with the index the commit is prepared in.
[[nodiscard]] std::expected<std::optional<std::string>, OpsError> staged_diff(const Repository& repo,
                                                                              const Command& git_here);

// A commit message as the agent wrote it, and whether the repository states its own rules
// for messages (a commitlint configuration, its .vr/messages/commit.md): then the subject is
// committed as written, vr's marker going into a trailer.
struct CommitMessage {
  MessagePayload payload;
  bool repository_rules = false;
};

// The message for the staged changes, `diff`, with the user's `hint` on `earlier_draft`.
// The agent may commit them itself.
[[nodiscard]] std::expected<CommitMessage, OpsError> generate_commit_message(
    Repository& repo, const std::string& diff, const std::optional<std::string>& hint = std::nullopt,
    const std::optional<std::string>& earlier_draft = std::nullopt);
// The message for the whole branch against origin's default branch.
[[nodiscard]] std::expected<MessagePayload, OpsError> generate_pr_message(Repository& repo,
                                                                          const std::string& default_branch);
// The pull-request message for a given diff (gh's diff of the pull request).
[[nodiscard]] std::expected<MessagePayload, OpsError> generate_pr_message_for_diff(
    Repository& repo, const std::optional<std::string>& diff);

// The title and body in an agent's output: the whole text as JSON, a ```json fence, the
// first JSON object found in the text that is a payload, else the first line as title and
// the rest as body. Fails "empty message output" when the output is blank.
[[nodiscard]] std::expected<MessagePayload, OpsError> parse_message_output(std::string_view output);

// parse_message_output, saying whether the agent answered with JSON (else its first line
// became the title).
struct ReadMessage {
  MessagePayload payload;
  bool as_json = true;
};
[[nodiscard]] std::expected<ReadMessage, OpsError> read_message_output(std::string_view output);

}  // namespace vantorel::ops
