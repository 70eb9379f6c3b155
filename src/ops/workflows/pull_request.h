// Bringing the current branch's pull request up to date in one call.
#pragma once

#include <expected>
#include <string>

#include "ops/errors.h"
#include "ops/git/repository.h"
#include "ops/workflows/outcomes.h"

namespace vantorel::ops {

struct PrOptions {
  bool refresh = false;  // rewrite title and body even when nothing changed
  bool lint = true;      // run the lint fixer first
};

// update_pull_request in the repository around `repo`.
[[nodiscard]] std::expected<PrOutcome, OpsError> create_or_update_pr(const std::string& repo, const PrOptions& options);

// Checks gh, lints, syncs the main checkout, commits and pushes pending work, rebases when
// behind, then creates the pull request (agent-written title and body, base chosen for
// stacked branches) or rewrites the open one, marks it ready and opens it in the browser.
[[nodiscard]] std::expected<PrOutcome, OpsError> update_pull_request(Repository& repo, const PrOptions& options);

}  // namespace vantorel::ops
