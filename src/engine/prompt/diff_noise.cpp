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

constexpr std::string_view file_start = "diff --git ";

// The lines of `text`, each with its line break.
std::vector<std::string_view> lines_with_ends(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, next - at));
    at = next;
  }
  return lines;
}

// The diff cut where each file's section begins ("diff --git ..."); text before the first
// one (none from git) is a section of its own.
std::vector<std::string_view> sections_of(std::string_view diff) {
  std::vector<std::string_view> sections;
  std::size_t begin = 0;
  std::size_t at = 0;
  for (const std::string_view line : lines_with_ends(diff)) {
    if (line.starts_with(file_start) && at > begin) {
      sections.push_back(diff.substr(begin, at - begin));
      begin = at;
    }
    at += line.size();
  }
  if (begin < diff.size()) sections.push_back(diff.substr(begin));
  return sections;
}

// A section's header: its lines before the first hunk.
std::string_view header_of(std::string_view section) {
  if (section.starts_with("@@")) return {};
  const std::size_t hunk = section.find("\n@@");
  return hunk == std::string_view::npos ? section : section.substr(0, hunk + 1);
}

// A name as the header writes it, from `text` on: C-quoted when it starts with a quote,
// else the text itself. Absent when a quoted name does not end where the text does.
std::optional<std::string> whole_name(std::string_view text) {
  if (!text.starts_with('"')) return std::string(text);
  auto quoted = unquote_c_style(text);
  if (!quoted || quoted->second != text.size()) return std::nullopt;
  return std::move(quoted->first);
}

std::optional<std::string> without_prefix(std::optional<std::string> name, std::string_view prefix) {
  if (!name || !name->starts_with(prefix)) return std::nullopt;
  return name->substr(prefix.size());
}

// The two names of a "diff --git a/X b/Y" line (without "diff --git "), prefixes removed.
// Unquoted names may hold spaces, so two unquoted ones are told apart only when they are
// the same name (the file was not renamed; a rename's names come from its own lines).
std::optional<std::pair<std::string, std::string>> names_of_git_line(std::string_view rest) {
  std::optional<std::string> old_name, new_name;
  if (rest.starts_with('"')) {
    auto quoted = unquote_c_style(rest);
    if (!quoted || quoted->second >= rest.size() || rest[quoted->second] != ' ') return std::nullopt;
    old_name = std::move(quoted->first);
    new_name = whole_name(rest.substr(quoted->second + 1));
  } else if (const std::size_t quote = rest.find(" \""); rest.ends_with('"') && quote != std::string_view::npos) {
    // An unquoted name holds no quote: git quotes a name that has one.
    old_name = std::string(rest.substr(0, quote));
    new_name = whole_name(rest.substr(quote + 1));
  } else if (rest.size() >= 5 && rest.size() % 2 == 1) {  // at least "a/ b/"
    const std::size_t half = rest.size() / 2;
    if (rest[half] != ' ' || rest.substr(2, half - 2) != rest.substr(half + 3)) return std::nullopt;
    old_name = std::string(rest.substr(0, half));
    new_name = std::string(rest.substr(half + 1));
  }
  old_name = without_prefix(std::move(old_name), "a/");
  new_name = without_prefix(std::move(new_name), "b/");
  if (!old_name || !new_name) return std::nullopt;
  return std::pair{std::move(*old_name), std::move(*new_name)};
}

// The name of a "--- a/X" or "+++ b/X" line (given without "--- " or "+++ "): git ends a
// name holding a space with a tab there.
std::optional<std::string> name_of_side_line(std::string_view rest, std::string_view prefix) {
  if (rest == "/dev/null") return std::nullopt;
  if (!rest.starts_with('"') && rest.ends_with('\t')) rest.remove_suffix(1);
  return without_prefix(whole_name(rest), prefix);
}

// The name a "rename from X" line (and the like) gives, when `line` is one.
std::optional<std::string> name_after(std::string_view line, std::string_view keyword) {
  if (!line.starts_with(keyword)) return std::nullopt;
  return whole_name(line.substr(keyword.size()));
}

// What a section's header says of its file, each name from where git writes it.
struct HeaderNames {
  std::optional<std::pair<std::string, std::string>> git_line;  // "diff --git a/X b/Y"
  std::vector<std::string> moves;                               // "rename from/to", "copy from/to"
  std::vector<std::string> sides;                               // "--- a/X", "+++ b/X"
};

HeaderNames names_in_header(std::string_view header) {
  HeaderNames names;
  const auto add = [](std::vector<std::string>& to, std::optional<std::string> name) {
    if (name && !name->empty()) to.push_back(std::move(*name));
  };
  for (std::string_view line : lines_with_ends(header)) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.starts_with(file_start)) {
      if (!names.git_line) names.git_line = names_of_git_line(line.substr(file_start.size()));
    } else if (line.starts_with("--- ")) {
      add(names.sides, name_of_side_line(line.substr(4), "a/"));
    } else if (line.starts_with("+++ ")) {
      add(names.sides, name_of_side_line(line.substr(4), "b/"));
    } else {
      for (const std::string_view keyword : {"rename from ", "rename to ", "copy from ", "copy to "})
        add(names.moves, name_after(line, keyword));
    }
  }
  return names;
}

// The file a section shows, for its stat line: its new path, as the first of the header's
// lines that tells it says.
std::string shown_path(std::string_view header) {
  const HeaderNames names = names_in_header(header);
  if (names.git_line) return names.git_line->second;
  if (!names.moves.empty()) return names.moves.back();
  if (!names.sides.empty()) return names.sides.back();
  return {};
}

// The files of a unified diff, in order. Text before the first file (none from git) is a
// file of its own without a path.
std::vector<FileDiff> files_of(std::string_view diff) {
  std::vector<FileDiff> files;
  for (const std::string_view section : sections_of(diff)) {
    FileDiff& file = files.emplace_back();
    if (section.starts_with(file_start)) file.path = shown_path(header_of(section));
    for (const std::string_view line : lines_with_ends(section)) {
      if (line.starts_with("@@")) {
        file.hunks.emplace_back(line);
      } else if (!file.hunks.empty()) {
        file.hunks.back().append(line);
        if (line.starts_with('+')) ++file.added;
        if (line.starts_with('-')) ++file.removed;
      } else {
        file.header.append(line);
      }
    }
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

std::optional<std::pair<std::string, std::size_t>> unquote_c_style(std::string_view text) {
  if (!text.starts_with('"')) return std::nullopt;
  std::string name;
  for (std::size_t at = 1; at < text.size();) {
    const char c = text[at++];
    if (c == '"') return std::pair{std::move(name), at};
    if (c != '\\') {
      name += c;
      continue;
    }
    if (at >= text.size()) return std::nullopt;
    const char escaped = text[at++];
    switch (escaped) {
      case 'a': name += '\a'; break;
      case 'b': name += '\b'; break;
      case 't': name += '\t'; break;
      case 'n': name += '\n'; break;
      case 'v': name += '\v'; break;
      case 'f': name += '\f'; break;
      case 'r': name += '\r'; break;
      case '"':
      case '\\': name += escaped; break;
      default: {
        // Three octal digits: a byte (git writes every byte beyond ASCII so when
        // core.quotePath is on).
        if (escaped < '0' || escaped > '3' || at + 2 > text.size()) return std::nullopt;
        int value = escaped - '0';
        for (int digit = 0; digit < 2; ++digit) {
          const char next = text[at++];
          if (next < '0' || next > '7') return std::nullopt;
          value = value * 8 + (next - '0');
        }
        name += static_cast<char>(value);
      }
    }
  }
  return std::nullopt;
}

std::vector<std::string> paths_of_file_header(std::string_view header) {
  HeaderNames names = names_in_header(header);
  // Every name any line gives: a file is left out when one of them is excluded.
  std::vector<std::string> paths;
  if (names.git_line) paths = {std::move(names.git_line->first), std::move(names.git_line->second)};
  paths.insert(paths.end(), std::make_move_iterator(names.moves.begin()), std::make_move_iterator(names.moves.end()));
  paths.insert(paths.end(), std::make_move_iterator(names.sides.begin()), std::make_move_iterator(names.sides.end()));
  std::vector<std::string> distinct;
  for (std::string& path : paths)
    if (!path.empty() && std::ranges::find(distinct, path) == distinct.end()) distinct.push_back(std::move(path));
  return distinct;
}

std::vector<std::string> configured_patterns(const std::vector<std::string>& exclude) {
  std::vector<std::string> patterns;
  for (const std::string& pattern : exclude)
    if (!is_blank(pattern)) patterns.emplace_back(trim(pattern));
  return patterns;
}

std::vector<std::string> excluded_patterns(const std::vector<std::string>& exclude) {
  std::vector<std::string> patterns(std::begin(lock_files), std::end(lock_files));
  for (std::string& pattern : configured_patterns(exclude)) patterns.push_back(std::move(pattern));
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
  for (const std::string_view section : sections_of(diff)) {
    // Text before the first file (none from git) is kept; a file goes when any of its
    // paths (a rename has two) is excluded.
    const std::vector<std::string> paths =
        section.starts_with(file_start) ? paths_of_file_header(header_of(section)) : std::vector<std::string>{};
    if (std::ranges::none_of(paths, [&](const std::string& path) { return excluded.contains(path); }))
      kept.append(section);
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
