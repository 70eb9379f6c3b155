#include "ops/workflows/stacks.h"

#include <algorithm>

#include "base/text.h"
#include "ops/gh/pull_requests.h"
#include "ops/git/queries.h"
#include "ops/git/runner.h"

namespace vantorel::ops {
namespace {

std::string parent_key(const std::string& branch) { return "branch." + branch + ".vantorelParent"; }
std::string tip_key(const std::string& branch) { return "branch." + branch + ".vantorelParentTip"; }

// What record_parent wrote for the branch, read back from its configuration section, which
// `git branch -m` carries to the new name (the ref stays under the old one).
struct ParentRecord {
  std::optional<std::string> parent;
  std::optional<std::string> tip;
};

std::string regex_escaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::expected<ParentRecord, OpsError> recorded_parent(const Repository& repo) {
  const std::string& branch = *repo.branch;
  const std::string section = "branch." + branch + ".";
  const CapturedOutput output = VR_TRY(captured(git(repo.worktree)
                                                    .args({"config", "-z", "--get-regexp"})
                                                    .value("^" + regex_escaped(section) + "vantorelparent")));
  ParentRecord record;
  if (!output.status.success()) return record;  // none recorded
  // Each entry: "<key>\n<value>\0", the variable name lower-cased by git.
  const std::string listing = text_of(output.stdout_bytes);
  for (const std::string_view entry : nul_fields(listing)) {
    const std::size_t newline = entry.find('\n');
    if (newline == std::string_view::npos) continue;
    const std::string_view key = entry.substr(section.size(), newline - section.size());
    const std::string value(trim(entry.substr(newline + 1)));
    if (value.empty() || entry.size() < section.size()) continue;
    if (key == "vantorelparent") record.parent = value;
    if (key == "vantorelparenttip") record.tip = value;
  }
  return record;
}

// The parent-tip refs of branches that no longer exist (deleted, or renamed: the record
// moved to the new name), removed.
void drop_stale_parent_tips(const std::string& worktree) {
  auto listing = captured(
      git(worktree).args({"for-each-ref", "--format=%(refname)", "refs/heads/", "refs/vantorel/parent-tips/"}));
  if (!listing || !listing->status.success()) return;
  std::vector<std::string_view> branches, tips;
  const std::string text = text_of(listing->stdout_bytes);
  for (const std::string_view ref : split_lines(text)) {
    if (ref.starts_with("refs/heads/")) branches.push_back(ref.substr(11));
    if (ref.starts_with(parent_tip_ref(""))) tips.push_back(ref);
  }
  std::string deletions;
  for (const std::string_view ref : tips)
    if (std::ranges::find(branches, ref.substr(parent_tip_ref("").size())) == branches.end())
      deletions += "delete " + std::string(ref) + "\n";
  if (!deletions.empty()) (void)run(git(worktree).args({"update-ref", "--stdin"}), deletions);
}

}  // namespace

std::expected<void, OpsError> record_parent(const std::string& worktree, const std::string& child,
                                            const std::string& parent, const std::string& tip) {
  VR_TRY(run(git(worktree).args({"update-ref", parent_tip_ref(child)}).value(tip)));
  VR_TRY(run(git(worktree).args({"config", parent_key(child)}).value(parent)));
  VR_TRY(run(git(worktree).args({"config", tip_key(child)}).value(tip)));
  return {};
}

void forget_parent(const std::string& worktree, const std::string& child) {
  (void)captured(git(worktree).args({"update-ref", "-d", parent_tip_ref(child)}));
  (void)captured(git(worktree).args({"config", "--unset", parent_key(child)}));
  (void)captured(git(worktree).args({"config", "--unset", tip_key(child)}));
  drop_stale_parent_tips(worktree);
}

std::expected<std::optional<std::string>, OpsError> squashed_parent_tip(Repository& repo, const std::string& onto) {
  if (!repo.branch || !repo.head) return std::nullopt;
  // A record is read only where one may exist: under this name, or renamed to it.
  const ParentRecord record =
      repo.parent_tip || repo.other_parent_tips ? VR_TRY(recorded_parent(repo)) : ParentRecord{};
  // The parent the branch was started on: as recorded, else the branch it tracks.
  const std::optional<std::string> parent =
      record.parent ? record.parent : tracked_parent(repo, repo.default_branch.value_or(""));
  if (!parent || !command_exists("gh")) return std::nullopt;
  // The parent is the user's, published where the branch is.
  const PullRequestHead parent_head = VR_TRY(pull_request_head(repo, *parent, repo.push_remote));
  const std::optional<std::string> merged_head = VR_TRY(merged_pr_head(repo.worktree, parent_head));
  if (!merged_head) return std::nullopt;  // not merged through a pull request (yet)
  // The ref under the branch's name, else the tip its configuration kept through a rename.
  const std::string tip = repo.parent_tip.value_or(record.tip.value_or(*merged_head));
  // Only while the branch still holds the parent's commits and the base does not.
  if (!VR_TRY(is_ancestor(repo.worktree, tip, *repo.head)) || VR_TRY(is_ancestor(repo.worktree, tip, onto)))
    return std::nullopt;
  return tip;
}

}  // namespace vantorel::ops
