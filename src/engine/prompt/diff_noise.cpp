#include "engine/prompt/diff_noise.h"

#include <algorithm>

#include "base/text.h"
#include "engine/prompt/tokenizer.h"

namespace vantorel::engine {
namespace {

// One file's part of a unified diff: its header lines and its hunks.
struct FileDiff {
  std::string path;
  std::string header;
  std::vector<std::string> hunks;
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
};

// The file a "diff --git" line names: the path after " b/" (the new side), else the
// second half of the line.
std::string path_of(std::string_view line) {
  constexpr std::string_view prefix = "diff --git ";
  std::string_view rest = line.substr(std::min(prefix.size(), line.size()));
  if (const std::size_t new_side = rest.rfind(" b/"); new_side != std::string_view::npos)
    return std::string(rest.substr(new_side + 3));
  if (const std::size_t middle = rest.size() / 2; middle < rest.size()) return std::string(trim(rest.substr(middle)));
  return std::string(rest);
}

// The files of a unified diff, in order. Text before the first file (none from git) is a
// file of its own without a path.
std::vector<FileDiff> files_of(std::string_view diff) {
  std::vector<FileDiff> files;
  std::size_t at = 0;
  while (at < diff.size()) {
    const std::size_t end = diff.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? diff.size() : end + 1;
    const std::string_view line = diff.substr(at, next - at);
    if (line.starts_with("diff --git ") || files.empty()) {
      files.push_back(FileDiff{line.starts_with("diff --git ") ? path_of(trim(line)) : std::string(), {}, {}});
    }
    FileDiff& file = files.back();
    if (line.starts_with("@@")) {
      file.hunks.emplace_back(line);
    } else if (!file.hunks.empty()) {
      file.hunks.back().append(line);
      if (line.starts_with('+')) ++file.added;
      if (line.starts_with('-')) ++file.removed;
    } else {
      file.header.append(line);
    }
    at = next;
  }
  return files;
}

// A pattern as a glob from the top of the repository: one without "/" (a trailing "/"
// aside) matches at any depth.
std::string glob_of(std::string_view pattern) {
  if (pattern.ends_with('/')) pattern.remove_suffix(1);
  const bool anchored = pattern.find('/') != std::string_view::npos;
  if (pattern.starts_with('/')) pattern.remove_prefix(1);
  return (anchored ? "" : "**/") + std::string(pattern);
}

// The pattern itself, and what it holds when it names a folder.
std::vector<WildcardPattern> compiled(const std::vector<std::string>& patterns) {
  std::vector<WildcardPattern> compiled;
  for (const std::string& pattern : patterns) {
    const std::string glob = glob_of(pattern);
    compiled.push_back(WildcardPattern::compile(glob));
    compiled.push_back(WildcardPattern::compile(glob + "/**"));
  }
  return compiled;
}

}  // namespace

std::vector<std::string> excluded_patterns(const std::vector<std::string>& exclude) {
  std::vector<std::string> patterns(std::begin(lock_files), std::end(lock_files));
  for (const std::string& pattern : exclude)
    if (!is_blank(pattern)) patterns.emplace_back(trim(pattern));
  return patterns;
}

std::vector<std::string> diff_pathspecs(const std::vector<std::string>& patterns) {
  std::vector<std::string> pathspecs = {"."};
  for (const std::string& pattern : patterns) {
    const std::string glob = glob_of(pattern);
    pathspecs.push_back(":(exclude,glob)" + glob);
    pathspecs.push_back(":(exclude,glob)" + glob + "/**");
  }
  return pathspecs;
}

ExcludedPaths::ExcludedPaths(const std::vector<std::string>& patterns) : matchers_(compiled(patterns)) {}

bool ExcludedPaths::contains(std::string_view path) const {
  return std::ranges::any_of(matchers_, [&](const WildcardPattern& pattern) { return pattern.matches(path); });
}

std::string without_excluded_files(std::string_view diff, const ExcludedPaths& excluded) {
  std::string kept;
  bool keep = true;  // text before the first file (none from git) is kept
  for (std::size_t at = 0; at < diff.size();) {
    const std::size_t end = diff.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? diff.size() : end + 1;
    const std::string_view line = diff.substr(at, next - at);
    if (line.starts_with("diff --git ")) {
      const std::string path = path_of(trim(line));
      keep = path.empty() || !excluded.contains(path);
    }
    if (keep) kept.append(line);
    at = next;
  }
  return kept;
}

std::string without_excluded_files(std::string_view diff, const std::vector<std::string>& patterns) {
  return without_excluded_files(diff, ExcludedPaths(patterns));
}

std::string fit_diff(std::string_view diff, std::uint64_t token_budget) {
  if (count_tokens(diff) <= token_budget) return std::string(diff);
  std::vector<FileDiff> files = files_of(diff);

  std::string stat;
  std::size_t hunk_total = 0;
  for (const FileDiff& file : files) {
    if (file.path.empty()) continue;
    stat.append(" " + file.path + " | +" + std::to_string(file.added) + " -" + std::to_string(file.removed) + "\n");
    hunk_total += file.hunks.size();
  }
  // Largest hunks first, each with its file's header the first time one of that file fits.
  struct Candidate {
    std::size_t file, hunk;
    std::uint64_t tokens;
  };
  std::vector<Candidate> candidates;
  for (std::size_t f = 0; f < files.size(); ++f)
    for (std::size_t h = 0; h < files[f].hunks.size(); ++h)
      candidates.push_back({f, h, count_tokens(files[f].hunks[h])});
  std::ranges::stable_sort(candidates, std::ranges::greater{}, &Candidate::tokens);

  std::uint64_t used = count_tokens(stat) + 40;  // the stat, and the line that says the diff was cut
  std::vector<std::vector<bool>> chosen(files.size());
  std::vector<bool> header_counted(files.size(), false);
  std::vector<std::uint64_t> header_tokens(files.size());
  for (std::size_t f = 0; f < files.size(); ++f) {
    chosen[f].assign(files[f].hunks.size(), false);
    header_tokens[f] = count_tokens(files[f].header);
  }
  std::size_t shown = 0;
  for (const Candidate& candidate : candidates) {
    const std::uint64_t header = header_counted[candidate.file] ? 0 : header_tokens[candidate.file];
    if (used + candidate.tokens + header > token_budget) continue;
    used += candidate.tokens + header;
    header_counted[candidate.file] = true;
    chosen[candidate.file][candidate.hunk] = true;
    ++shown;
  }

  std::string fitted = "[diff cut to fit: " + std::to_string(shown) + " of " + std::to_string(hunk_total) +
                       " hunks shown, the largest that fit; every file's lines added and removed first]\n" + stat;
  for (std::size_t f = 0; f < files.size(); ++f) {
    if (!header_counted[f]) continue;
    fitted.append("\n").append(files[f].header);
    for (std::size_t h = 0; h < files[f].hunks.size(); ++h)
      if (chosen[f][h]) fitted.append(files[f].hunks[h]);
  }
  return fitted;
}

}  // namespace vantorel::engine
