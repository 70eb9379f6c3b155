// The remotes as their settings describe them: where each one's repository is, which one
// branches are pushed to by default, and which one gh was told is the base. Read as
// configured (url.<base>.insteadOf rewrites are not applied), so that a URL keeps the
// owner it was written with.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ops/errors.h"

namespace vantorel::ops {

struct RemoteEntry {
  std::string name;
  std::optional<std::string> url;          // remote.<name>.url
  std::optional<std::string> push_url;     // remote.<name>.pushurl
  std::optional<std::string> gh_resolved;  // what `gh repo set-default` recorded: "base" or "owner/repo"
};

struct RemoteSettings {
  std::optional<std::string> push_default;  // remote.pushDefault
  std::vector<RemoteEntry> remotes;         // in the order git lists them

  // The remote of that name; null when there is none.
  const RemoteEntry* find(std::string_view name) const;
};

// The remote settings of the repository around `worktree`, in one git process. Fails with
// git's error when git fails (finding no remote at all is not a failure).
[[nodiscard]] std::expected<RemoteSettings, GitError> read_remote_settings(const std::string& worktree);

// The owner a GitHub-style repository URL names: "git@host:owner/repo.git",
// "https://host/owner/repo", "ssh://git@host:22/owner/repo.git" (also http, git, git+ssh;
// ".git" and a final "/" optional). Absent for anything else: a path, a file:// URL, a
// path of more or fewer than two parts.
std::optional<std::string> url_owner(std::string_view url);

// The owner of the repository `remote` pushes to (its push URL, else its URL); absent when
// there is no such remote or its URL names no owner.
std::optional<std::string> push_owner(const RemoteSettings& settings, std::string_view remote);

// Whether two owners are the same account (GitHub compares logins without case).
bool same_owner(std::string_view a, std::string_view b);

}  // namespace vantorel::ops
