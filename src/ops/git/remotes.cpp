#include "ops/git/remotes.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "ops/git/runner.h"

namespace vantorel::ops {
namespace {

constexpr std::string_view remote_prefix = "remote.";

// "remote.<name>.<key>" as name and key; the name may hold dots, the key never does.
std::optional<std::pair<std::string_view, std::string_view>> remote_key(std::string_view key) {
  if (!key.starts_with(remote_prefix)) return std::nullopt;
  key.remove_prefix(remote_prefix.size());
  const std::size_t dot = key.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::pair{key.substr(0, dot), key.substr(dot + 1)};
}

// The owner in a repository path "owner/repo" (leading and trailing "/" and a final
// ".git" allowed).
std::optional<std::string> path_owner(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  std::string_view repo = path.substr(slash + 1);
  if (repo.find('/') != std::string_view::npos) return std::nullopt;
  if (repo.ends_with(".git")) repo.remove_suffix(4);
  if (repo.empty()) return std::nullopt;
  return std::string(path.substr(0, slash));
}

// The host of "[user@]host[:port]"; empty when there is none.
std::string_view host_of(std::string_view authority) {
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return authority.substr(0, authority.find(':'));
}

}  // namespace

const RemoteEntry* RemoteSettings::find(std::string_view name) const {
  const auto found = std::ranges::find(remotes, name, &RemoteEntry::name);
  return found == remotes.end() ? nullptr : &*found;
}

std::expected<RemoteSettings, GitError> read_remote_settings(const std::string& worktree) {
  const Command command = git(worktree).args({"config", "-z", "--get-regexp"}).arg("^remote\\.");
  const CapturedOutput output = VR_TRY(captured(command));
  RemoteSettings settings;
  if (!output.status.success()) {
    // git config answers 1 when no key matches.
    if (output.status.signal == 0 && output.status.code == 1) return settings;
    return std::unexpected(failure_of(command, output));
  }
  const std::string listing = text_of(output.stdout_bytes);
  for (const std::string_view entry : nul_fields(listing)) {
    // "key\nvalue" (a key without a value has no "\n").
    const std::size_t newline = entry.find('\n');
    if (newline == std::string_view::npos) continue;
    const std::string_view key = entry.substr(0, newline);
    const std::string value(entry.substr(newline + 1));
    if (key == "remote.pushdefault") {
      settings.push_default = value;
      continue;
    }
    const auto name_and_key = remote_key(key);
    if (!name_and_key) continue;
    const auto& [name, setting] = *name_and_key;
    auto remote = std::ranges::find(settings.remotes, name, &RemoteEntry::name);
    if (remote == settings.remotes.end())
      remote = settings.remotes.insert(settings.remotes.end(), RemoteEntry{.name = std::string(name)});
    // Of several URLs the first is the one git fetches from (and pushes to first); another
    // setting given twice has its last value, as git reads it.
    if (setting == "url" && !remote->url) remote->url = value;
    if (setting == "pushurl" && !remote->push_url) remote->push_url = value;
    if (setting == "gh-resolved") remote->gh_resolved = value;
  }
  return settings;
}

std::optional<std::string> url_owner(std::string_view url) {
  static constexpr std::array<std::string_view, 6> schemes = {"https", "http", "ssh", "git", "git+ssh", "ssh+git"};
  if (const std::size_t separator = url.find("://"); separator != std::string_view::npos) {
    if (std::ranges::find(schemes, url.substr(0, separator)) == schemes.end()) return std::nullopt;
    const std::string_view rest = url.substr(separator + 3);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || host_of(rest.substr(0, slash)).empty()) return std::nullopt;
    return path_owner(rest.substr(slash));
  }
  // scp-like "[user@]host:path": git reads it so only when no "/" comes before the ":".
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(0, colon).find('/') != std::string_view::npos ||
      host_of(url.substr(0, colon)).empty())
    return std::nullopt;
  return path_owner(url.substr(colon + 1));
}

std::optional<std::string> push_owner(const RemoteSettings& settings, std::string_view remote) {
  const RemoteEntry* entry = settings.find(remote);
  if (entry == nullptr) return std::nullopt;
  const std::optional<std::string>& url = entry->push_url ? entry->push_url : entry->url;
  return url ? url_owner(*url) : std::nullopt;
}

bool same_owner(std::string_view a, std::string_view b) { return ascii_upper(a) == ascii_upper(b); }

}  // namespace vantorel::ops
