// Turning a working tree's changes into one commit with an agent-written message,
// optionally pushed with a draft pull request.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ops/errors.h"
#include "ops/messages/messages.h"

namespace vantorel::ops {

struct CommitOptions {
  std::string task = "commit";
  std::vector<std::string> flow_parents{};
  std::optional<std::string> message{};  // committed verbatim instead of a generated one
  bool add = true;                       // stage every change first
  bool lint = true;                      // run the lint fixer before committing
  bool push = false;
  bool create_draft_pr = true;  // after pushing
};

// "vr {flow parents...} {task}: {title}", with "\n\n{body}" when the body is not blank.
std::string commit_message_text(const MessagePayload& payload, const std::string& task,
                                const std::vector<std::string>& flow_parents);

// True when a commit was made. A clean tree only pushes (when asked). Stops at the first
// error; what was done before stays done.
[[nodiscard]] std::expected<bool, OpsError> commit_workflow(const std::string& repo, const CommitOptions& options);

}  // namespace vantorel::ops
