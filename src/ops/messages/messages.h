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
// `repo` and reads its output. Fails as agent failed (launch error or non-zero exit, with
// the agent's stderr) or parse error.
[[nodiscard]] std::expected<MessagePayload, OpsError> generate_message(const std::string& repo,
                                                                       const std::string& prompt);

// The message for the staged changes (git diff --cached).
[[nodiscard]] std::expected<MessagePayload, OpsError> generate_commit_message(const std::string& repo);
// The message for the whole branch against origin's default branch.
[[nodiscard]] std::expected<MessagePayload, OpsError> generate_pr_message(const std::string& repo);
// The pull-request message for a given diff.
[[nodiscard]] std::expected<MessagePayload, OpsError> generate_pr_message_for_diff(const std::string& repo,
                                                                                   const std::string& diff);

// The title and body in an agent's output: the whole text as JSON, a ```json fence, the
// first JSON object found in the text that is a payload, else the first line as title and
// the rest as body. Fails "empty message output" when the output is blank.
[[nodiscard]] std::expected<MessagePayload, OpsError> parse_message_output(std::string_view output);

}  // namespace vantorel::ops
