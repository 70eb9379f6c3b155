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

// Where HEAD is while the agent works: on the repository value's branch (a lint fix), or
// detached by a rebase stopped on conflicts, when no branch diff goes into the prompt.
enum class FixAt { branch, stopped_rebase };

// The prompt's branch diff is read between the branch and origin's default branch as the
// repository value holds them (git is asked again only for a default branch it does not
// hold). Fails with core error (the prompt could not be gathered) or agent failed (the
// agent could not start, or exited non-zero: its stderr). What the agent did to the
// repository is for the caller to check.
[[nodiscard]] std::expected<void, OpsError> run_fixing_agent(const Repository& repo, FixAt at,
                                                             const std::optional<std::string>& step,
                                                             const std::optional<std::string>& task);

}  // namespace vantorel::ops
