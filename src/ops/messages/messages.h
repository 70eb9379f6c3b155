// Commit messages and pull-request titles and bodies written by an agent: the prompt
// (instructions plus the diff, cut to fit), the headless run, and reading a title and body
// out of whatever the agent printed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ops/errors.h"
#include "ops/git/repository.h"

namespace vantorel::ops {

struct MessagePayload {
  std::string title;
  std::string body;
};

// Diffs counting more tokens than this are cut to diff_character_budget characters.
inline constexpr std::uint64_t diff_token_budget = 120000;
inline constexpr std::size_t diff_character_budget = 420000;

std::string_view commit_message_instructions();
std::string_view pr_message_instructions();

// "<vr:diff>\n{diff}\n</vr:diff>" (when there is a diff, cut to the budget), a blank line,
// then "<vr:task>\n{instructions}\n</vr:task>".
std::string build_message_prompt(const std::optional<std::string>& diff, std::string_view instructions);

// Runs the configured agent headless on the prompt (plus the JSON contract sentence) in
// the repository's worktree and reads its output; `writer` names it ("agent writing the
// commit message") when it left the repository otherwise than it found it (see
// check_after_agent). Fails as agent failed (launch error or non-zero exit, with the
// agent's stderr) or parse error.
[[nodiscard]] std::expected<MessagePayload, OpsError> generate_message(Repository& repo, const std::string& prompt,
                                                                       std::string_view writer,
                                                                       AgentMayCommit may_commit);

// What is staged, as a diff (git diff --cached); absent when nothing is.
[[nodiscard]] std::expected<std::optional<std::string>, OpsError> staged_diff(const Repository& repo);

// The message for the staged changes, `diff`. The agent may commit them itself.
[[nodiscard]] std::expected<MessagePayload, OpsError> generate_commit_message(Repository& repo,
                                                                              const std::string& diff);
// The message for the whole branch against origin's default branch.
[[nodiscard]] std::expected<MessagePayload, OpsError> generate_pr_message(Repository& repo,
                                                                          const std::string& default_branch);
// The pull-request message for a given diff.
[[nodiscard]] std::expected<MessagePayload, OpsError> generate_pr_message_for_diff(Repository& repo,
                                                                                   const std::string& diff);

// The title and body in an agent's output: the whole text as JSON, a ```json fence, the
// first JSON object found in the text that is a payload, else the first line as title and
// the rest as body. Fails "empty message output" when the output is blank.
[[nodiscard]] std::expected<MessagePayload, OpsError> parse_message_output(std::string_view output);

}  // namespace vantorel::ops
