// The headless agent runs that workflows start to fix something themselves (lint
// failures, rebase conflicts): the prompt gathered with the configuration's switches, an
// optional task of the workflow's own.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "ops/errors.h"
#include "ops/git/repository.h"

namespace vantorel::ops {

// Fails with core error (the prompt could not be gathered) or agent failed (the agent
// could not start, or exited non-zero: its stderr). What the agent did to the repository
// is for the caller to check.
[[nodiscard]] std::expected<void, OpsError> run_fixing_agent(const Repository& repo,
                                                             const std::optional<std::string>& step,
                                                             const std::optional<std::string>& task);

}  // namespace vantorel::ops
