#include "ops/gh/pull_request_head.h"

#include <array>

#include "base/text.h"

namespace vantorel::ops {
namespace {

// The owner in gh's record of the default repository: "base" (the remote's own
// repository) or "owner/repo".
std::optional<std::string> resolved_owner(const RemoteEntry& remote) {
  if (!remote.gh_resolved) return std::nullopt;
  if (*remote.gh_resolved == "base") return remote.url ? url_owner(*remote.url) : std::nullopt;
  const std::size_t slash = remote.gh_resolved->find('/');
  if (slash == std::string::npos || slash == 0) return std::nullopt;
  return remote.gh_resolved->substr(0, slash);
}

}  // namespace

std::string PullRequestHead::label() const { return from_fork && owner ? *owner + ":" + branch : branch; }

bool PullRequestHead::owned_by(const std::optional<std::string>& pr_owner) const {
  if (!owner) return true;
  return pr_owner && same_owner(*owner, *pr_owner);
}

std::optional<std::string> base_owner(const RemoteSettings& settings) {
  for (const RemoteEntry& remote : settings.remotes)
    if (remote.gh_resolved) return resolved_owner(remote);
  static constexpr std::array<std::string_view, 3> preferred = {"upstream", "github", "origin"};
  for (const std::string_view name : preferred)
    if (const RemoteEntry* remote = settings.find(name); remote && remote->url)
      if (std::optional<std::string> owner = url_owner(*remote->url)) return owner;
  for (const RemoteEntry& remote : settings.remotes)
    if (remote.url)
      if (std::optional<std::string> owner = url_owner(*remote.url)) return owner;
  return std::nullopt;
}

std::expected<PullRequestHead, OpsError> pull_request_head(Repository& repo, const std::string& branch,
                                                           const std::string& push_remote) {
  const RemoteSettings* settings = VR_TRY(remote_settings_of(repo));
  PullRequestHead head{.branch = branch, .owner = push_owner(*settings, push_remote)};
  // Not known to be the base's: naming the owner is then the safe side, since GitHub reads
  // "owner:branch" of the base repository's own owner as that repository's branch.
  const std::optional<std::string> base = base_owner(*settings);
  head.from_fork = head.owner && !(base && same_owner(*head.owner, *base));
  return head;
}

std::expected<PullRequestHead, OpsError> pull_request_head(Repository& repo) {
  const std::string branch = VR_TRY(branch_of(repo));
  return pull_request_head(repo, branch, repo.push_remote);
}

}  // namespace vantorel::ops
