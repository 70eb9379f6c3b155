#include "engine/prompt/diff.h"

#include <algorithm>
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

// A program that could not be run, said with where it was to run.
SystemError not_run(const Command& command, SystemError error) {
  const std::string folder = command.directory && !command.directory->empty() ? command.directory->string() : ".";
  error.message = "cannot run " + command.program + " in " + folder + ": " + error.message;
  return error;
}

std::expected<GitOutput, SystemError> output_of(const Command& command) {
  auto output = run_captured_process(command);
  if (!output) return std::unexpected(not_run(command, output.error()));
  return GitOutput{output->status.success(), lossy_utf8(output->stdout_bytes)};
}

std::expected<GitOutput, SystemError> git(const std::string& repo_root, std::vector<std::string> arguments) {
  Command command = Command{.program = "git"}.in(repo_root);
  command.arguments = std::move(arguments);
  return output_of(command);
}

// `git diff` with the options that make its output read the same whatever the user's
// settings (diff_noise.h), then `arguments`.
std::vector<std::string> diff_arguments(std::initializer_list<std::string> arguments) {
  std::vector<std::string> all(std::begin(real_names_option), std::end(real_names_option));
  all.emplace_back("diff");
  all.insert(all.end(), std::begin(diff_options), std::end(diff_options));
  all.insert(all.end(), arguments);
  return all;
}

// The last line of `git diff --stat` that is not blank: its summary.
std::string_view summary_line(std::string_view stat) {
  std::string_view last;
  for (std::string_view line : split_lines(stat))
    if (!is_blank(line)) last = line;
  return trim(last);
}

// The number a summary line begins with ("40 files changed, ...").
std::uint64_t leading_number(std::string_view summary) {
  std::size_t end = 0;
  while (end < summary.size() && summary[end] >= '0' && summary[end] <= '9') ++end;
  return parse_decimal(summary.substr(0, end)).value_or(0);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The checked-out branch (git branch --show-current); absent when HEAD is detached.
std::expected<std::optional<std::string>, SystemError> current_branch(const std::string& repo_root) {
  const GitOutput output = VR_TRY(git(repo_root, {"branch", "--show-current"}));
  const std::string_view branch = trim(output.text);
  if (branch.empty()) return std::nullopt;
  return std::string(branch);
}

}  // namespace

Command branch_diff_command(const std::string& repo_root, std::string_view base,
                            const std::vector<std::string>& excluded, std::initializer_list<std::string_view> options) {
  Command command = Command{.program = "git"}.in(repo_root);
  for (const std::string_view option : real_names_option) command.unshown_arg(option);
  command.arg("diff");
  for (const std::string_view option : diff_options) command.unshown_arg(option);
  for (const std::string_view option : options) command.unshown_arg(option);
  command.arg("refs/remotes/origin/" + std::string(base) + "...HEAD").unshown_arg("--");
  for (const std::string& pathspec : diff_pathspecs(excluded)) command.unshown_arg(pathspec);
  return command;
}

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
                                                    const std::vector<std::string>& excluded,
                                                    const std::optional<KnownBranch>& known) {
  DiffContext context;
  const std::optional<std::string> branch = known ? known->branch : VR_TRY(current_branch(repo_root));
  if (!branch) return context;
  // Prompt assembly never asks the network: the base is what the repository knows of
  // origin's default branch.
  std::optional<std::string> base = known ? known->default_branch : std::nullopt;
  if (!base) {
    auto found = local_default_branch(repo_root.empty() ? "." : repo_root);
    if (!found) return std::unexpected(not_run(Command{.program = "git"}.in(repo_root), found.error()));
    base = std::move(*found);
  }
  if (!base) {
    context.no_base = true;
    return context;
  }
  if (branch == *base) return context;
  const auto diff = [&](std::initializer_list<std::string_view> options) {
    return output_of(branch_diff_command(repo_root, *base, excluded, options));
  };

  // One --stat answers all three questions: its last line is the --shortstat summary
  // ("40 files changed, 80 insertions(+), 3 deletions(-)").
  auto stat = diff({"--stat"});
  if (!stat) return std::unexpected(stat.error());
  if (!stat->success || is_blank(stat->text)) return context;
  std::string diffstat = std::move(stat->text);
  const std::string_view summary = summary_line(diffstat);
  context.changed_file_count = leading_number(summary);
  if (context.changed_file_count == 0) return context;
  const std::uint64_t changed_lines = changed_line_count(summary);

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

std::expected<std::optional<WorkingChanges>, SystemError> gather_working_changes(
    const std::string& repo_root, const std::vector<std::string>& patterns) {
  // Excluded paths are dropped from git's answers rather than given as pathspecs: against
  // the index, git would match every tracked file against every pattern, which doubles
  // the time of the diff on a large repository.
  // Staged and unstaged together, against HEAD (before the first commit: the index, then
  // the tree against it).
  auto changes = git(repo_root, diff_arguments({"HEAD"}));
  if (!changes) return std::unexpected(changes.error());
  std::string text = changes->success ? std::move(changes->text) : std::string();
  if (!changes->success) {
    for (const bool staged : {true, false}) {
      auto part = git(repo_root, staged ? diff_arguments({"--cached"}) : diff_arguments({}));
      if (!part) return std::unexpected(part.error());
      if (part->success) text += part->text;
    }
  }
  const ExcludedPaths excluded(patterns);
  WorkingChanges working{.diff = without_excluded_files(text, excluded)};
  auto untracked = git(repo_root, {"ls-files", "--others", "--exclude-standard", "-z"});
  if (!untracked) return std::unexpected(untracked.error());
  if (untracked->success)
    for (const std::string_view name : nul_fields(untracked->text))
      if (!name.empty() && !excluded.contains(name)) working.untracked.emplace_back(name);
  if (is_blank(working.diff) && working.untracked.empty()) return std::nullopt;
  return working;
}

std::string working_changes_text(const WorkingChanges& changes) {
  std::string text = changes.diff;
  if (changes.untracked.empty()) return text;
  text.append(text.empty() ? "" : "\n").append("Untracked files:\n");
  for (const std::string& name : changes.untracked) text.append("- ").append(name).append("\n");
  return text;
}

std::string fit_working_changes(WorkingChanges changes, std::uint64_t token_budget, std::string_view over,
                                std::vector<std::string>& left_out) {
  const std::string whole = working_changes_text(changes);
  if (token_budget == 0) return whole;
  const std::uint64_t whole_tokens = count_tokens(whole);
  if (whole_tokens <= token_budget) return whole;

  // The names take what the diff leaves, and at least a quarter of the budget; their
  // heading and the line of how many more are left out need a few tokens more.
  constexpr std::uint64_t names_framing = 20;
  const auto less = [](std::uint64_t a, std::uint64_t b) { return a - std::min(a, b); };
  const std::uint64_t diff_tokens = is_blank(changes.diff) ? 0 : count_tokens(changes.diff);
  const std::uint64_t names_budget =
      less(std::max(token_budget / 4, less(token_budget, diff_tokens)), changes.untracked.empty() ? 0 : names_framing);
  std::uint64_t names_tokens = 0;
  std::size_t kept = 0;
  for (; kept < changes.untracked.size(); ++kept) {
    const std::uint64_t name_tokens = count_tokens("- " + changes.untracked[kept] + "\n");
    if (names_tokens + name_tokens > names_budget) break;
    names_tokens += name_tokens;
  }
  const std::size_t more = changes.untracked.size() - kept;
  if (more > 0) {
    changes.untracked.resize(kept);
    changes.untracked.push_back("... and " + with_separators(more) + " more untracked files");
    left_out.push_back(with_separators(more) + " of the working changes' " + with_separators(more + kept) +
                       " untracked file names (" + with_separators(whole_tokens) + " tokens in all), " +
                       std::string(over));
  }
  const std::uint64_t names_share = changes.untracked.empty() ? 0 : names_tokens + names_framing;
  if (diff_tokens > 0 && diff_tokens + names_share > token_budget) {
    changes.diff = fit_diff(changes.diff, less(token_budget, names_share));
    left_out.push_back("the working changes' smallest hunks (" + with_separators(diff_tokens) + " tokens), " +
                       std::string(over));
  }
  return working_changes_text(changes);
}

}  // namespace vantorel::engine
