// What a front end shows about a repository before and after a workflow: where it is,
// what is checked out, the last commit's subject, and how origin is set up.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "ops/errors.h"

namespace vantorel::ops {

struct RepositoryFacts {
  std::string toplevel;                       // the worktree's top folder
  std::optional<std::string> branch;          // absent on a detached HEAD
  std::optional<std::string> head_subject;    // absent before the first commit
  std::optional<std::string> origin_url;      // absent without a remote named origin
  std::optional<std::string> origin_head;     // "origin/main"; absent when origin/HEAD is not set
  std::optional<std::string> default_branch;  // origin/HEAD's branch; absent when not set
};

// The facts of the repository containing `directory`. Fails with the git error when
// `directory` is not inside a work tree or git cannot start; the optional facts are
// absent whenever git says no.
[[nodiscard]] std::expected<RepositoryFacts, GitError> repository_facts(const std::string& directory);

}  // namespace vantorel::ops
