#include "engine/prompt/diff.h"

#include <vector>

#include "base/default_branch.h"
#include "base/process.h"
#include "base/result.h"
#include "base/text.h"
#include "engine/prompt/diff_noise.h"
#include "engine/prompt/tokenizer.h"

namespace vantorel::engine {
namespace {

struct GitOutput {
  bool success;
  std::string text;  // stdout, lossily decoded
};

// Diffs are read with --no-color and --no-ext-diff: what they say must not depend on how
// the user likes them shown (color.ui=always, a configured external diff tool).
std::expected<GitOutput, SystemError> git(const std::string& repo_root, std::vector<std::string> arguments) {
  Command command = Command{.program = "git"}.in(repo_root);
  command.arguments = std::move(arguments);
  auto output = run_captured_process(std::move(command));
  if (!output) return std::unexpected(output.error());
  return GitOutput{output->status.success(), lossy_utf8(output->stdout_bytes)};
}

std::uint64_t non_blank_lines(std::string_view text) {
  std::uint64_t count = 0;
  for (std::string_view line : split_lines(text)) count += !is_blank(line);
  return count;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::uint64_t changed_line_count(std::string_view shortstat) {
  std::uint64_t total = 0;
  bool first = true;
  std::size_t at = 0;
  while (at < shortstat.size()) {
    while (at < shortstat.size() && is_space(shortstat[at])) ++at;
    std::size_t end = at;
    while (end < shortstat.size() && !is_space(shortstat[end])) ++end;
    if (const auto number = parse_decimal(shortstat.substr(at, end - at))) {
      if (!first) total += *number;
      first = false;
    }
    at = end;
  }
  return total;
}

std::expected<DiffContext, SystemError> gather_diff(const std::string& repo_root,
                                                    const std::vector<std::string>& excluded) {
  DiffContext context;
  auto branch_output = git(repo_root, {"branch", "--show-current"});
  if (!branch_output) return std::unexpected(branch_output.error());
  const std::string_view branch = trim(branch_output->text);
  if (branch.empty()) return context;
  // The base is origin's default branch as origin/HEAD names it; without one there is no
  // base to compare with (prompt assembly never asks the network).
  const std::optional<std::string> base = VR_TRY(default_branch(repo_root.empty() ? "." : repo_root));
  if (!base || branch == *base) return context;
  const std::vector<std::string> pathspecs = diff_pathspecs(excluded);
  const auto diff = [&](std::initializer_list<std::string> options) {
    std::vector<std::string> arguments = {"diff", "--no-color", "--no-ext-diff"};
    arguments.insert(arguments.end(), options);
    arguments.push_back("origin/" + *base + "...HEAD");
    arguments.emplace_back("--");
    arguments.insert(arguments.end(), pathspecs.begin(), pathspecs.end());
    return git(repo_root, std::move(arguments));
  };

  auto names = diff({"--name-only"});
  if (!names) return std::unexpected(names.error());
  if (!names->success) return context;
  context.changed_file_count = non_blank_lines(names->text);
  if (context.changed_file_count == 0) return context;

  auto shortstat = diff({"--shortstat"});
  if (!shortstat) return std::unexpected(shortstat.error());
  const std::uint64_t changed_lines = shortstat->success ? changed_line_count(shortstat->text) : 0;

  auto stat = diff({"--stat"});
  if (!stat) return std::unexpected(stat.error());
  std::string diffstat = stat->success ? std::move(stat->text) : std::string();

  if (context.changed_file_count <= diff_file_limit && changed_lines <= diff_line_limit) {
    auto full = diff({});
    if (!full) return std::unexpected(full.error());
    if (full->success && !is_blank(full->text) && count_tokens(full->text) <= diff_token_limit) {
      context.tier = DiffTier::UnifiedDiff;
      context.diff = std::move(full->text);
      return context;
    }
  }
  if (!is_blank(diffstat)) {
    context.tier = DiffTier::StatOnly;
    context.diff = std::move(diffstat);
  }
  return context;
}

std::expected<std::optional<std::string>, SystemError> gather_working_changes(
    const std::string& repo_root, const std::vector<std::string>& excluded) {
  const std::vector<std::string> pathspecs = diff_pathspecs(excluded);
  // Staged and unstaged together, against HEAD (before the first commit: the index, then
  // the tree against it).
  std::vector<std::string> arguments = {"diff", "--no-color", "--no-ext-diff", "HEAD", "--"};
  arguments.insert(arguments.end(), pathspecs.begin(), pathspecs.end());
  auto changes = git(repo_root, arguments);
  if (!changes) return std::unexpected(changes.error());
  std::string text = changes->success ? std::move(changes->text) : std::string();
  if (!changes->success) {
    for (const bool staged : {true, false}) {
      std::vector<std::string> unborn = {"diff", "--no-color", "--no-ext-diff"};
      if (staged) unborn.emplace_back("--cached");
      unborn.emplace_back("--");
      unborn.insert(unborn.end(), pathspecs.begin(), pathspecs.end());
      auto part = git(repo_root, std::move(unborn));
      if (!part) return std::unexpected(part.error());
      if (part->success) text += part->text;
    }
  }
  std::vector<std::string> listing = {"ls-files", "--others", "--exclude-standard", "-z", "--"};
  listing.insert(listing.end(), pathspecs.begin(), pathspecs.end());
  auto untracked = git(repo_root, std::move(listing));
  if (!untracked) return std::unexpected(untracked.error());
  std::string names;
  if (untracked->success)
    for (const std::string_view name : nul_fields(untracked->text))
      if (!name.empty()) names.append("- ").append(name).append("\n");
  if (!names.empty()) text.append(text.empty() ? "" : "\n").append("Untracked files:\n").append(names);
  if (is_blank(text)) return std::nullopt;
  return text;
}

}  // namespace vantorel::engine
