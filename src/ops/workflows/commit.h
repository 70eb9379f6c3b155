// Turning a working tree's changes into one commit with an agent-written message,
// optionally pushed with a draft pull request.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ops/errors.h"
#include "ops/git/repository.h"
#include "ops/messages/messages.h"

namespace vantorel::ops {

struct CommitOptions {
  std::string task = "commit";
  std::vector<std::string> flow_parents{};
  std::optional<std::string> message{};  // committed verbatim instead of a generated one
  bool add = true;                       // stage every change first
  bool lint = true;                      // run the lint fixer before staging
  bool push = false;
  bool create_draft_pr = true;  // after pushing
};

// "vr {flow parents...} {task}: {title}", with "\n\n{body}" when the body is not blank.
std::string commit_message_text(const MessagePayload& payload, const std::string& task,
                                const std::vector<std::string>& flow_parents);

// The message of an agent-written commit: commit_message_text, or, when the repository
// states its own message rules (which a "vr commit: " prefix would break: a commitlint
// type, a header length), the title as written and the body, with vr's marker as the
// trailer "Vr-Task: {flow parents...} {task}" (in the body's trailer block when it ends
// with one).
std::string commit_message_text(const CommitMessage& message, const std::string& task,
                                const std::vector<std::string>& flow_parents);

// commit_changes in the repository around `repo`.
[[nodiscard]] std::expected<bool, OpsError> commit_workflow(const std::string& repo, const CommitOptions& options);

// True when a commit was made (by the workflow, or by an agent it started). Lints first, so
// that the lint agent's fixes are part of the commit; then stages, writes the message and
// commits. A clean tree only pushes (when asked). Stops at the first error; what was done
// before stays done.
[[nodiscard]] std::expected<bool, OpsError> commit_changes(Repository& repo, const CommitOptions& options);

// What commit_changes would commit with, without committing: lints (when asked), stages
// (when asked) into an index of its own and has the agent write the message, with `hint`
// (the user's word on an earlier draft). The text a person edits or asks again for; absent
// when nothing is staged. The prepared index stays for commit_draft; the user's is untouched.
[[nodiscard]] std::expected<std::optional<std::string>, OpsError> draft_commit_message(
    Repository& repo, const CommitOptions& options, const std::optional<std::string>& hint);

// Commits what draft_commit_message prepared, with `message` (the draft as the user left
// it), then pushes as `options` say. Fails, committing nothing, when there is no draft or
// HEAD moved since it was written. False when the draft stages nothing.
[[nodiscard]] std::expected<bool, OpsError> commit_draft(Repository& repo, const std::string& message,
                                                         const CommitOptions& options);

// Commits what is staged with `message` and takes in the new HEAD.
[[nodiscard]] std::expected<void, OpsError> commit_staged(Repository& repo, const std::string& message);

// Pushes the branch unless origin's branch of the same name is already at HEAD.
[[nodiscard]] std::expected<void, OpsError> publish(Repository& repo);

}  // namespace vantorel::ops
