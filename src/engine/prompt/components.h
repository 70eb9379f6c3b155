// The prompt record: everything one step's agent should see, gathered from the
// repository by gather_context and rendered by format_prompt.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/errors.h"

namespace vantorel::engine {

struct DocFile {
  std::string path;     // relative path; only its stem is rendered
  std::string content;  // the whole file
  std::string source;   // "scratch", "roadmap", "docs", "area" or "diff_files"; never rendered
};

struct Direction {
  std::string name;
  std::string content;
  std::string source;  // the file read, or "builtin:{name}"
};

// Where a step's text comes from: the repository's own files, the user's home, or vr.
enum class StepScope { repository, home, builtin };

struct Step {
  std::string name;
  std::vector<std::string> directions;
  std::optional<std::string> mode;
  std::string body;
  std::optional<bool> interactive;
  std::optional<bool> working_changes;  // front matter: show what is not committed yet
  std::optional<bool> review;           // front matter: show the open pull request's review
  std::vector<std::string> allow;       // front matter: commands a headless run of it may run
  StepScope scope = StepScope::builtin;
};

// A pull request's review as its reader gives it: the section's opening and closing words
// and its items (threads, then the reviews' bodies), which a budget cuts from the end; or,
// when there is none to show, why, when the prompt should say so.
struct ReviewText {
  std::string head;
  std::vector<std::string> items;
  std::string tail;
  std::optional<std::string> none_because{};
};

// Reads the review for a prompt. `asked`: the caller asked for it by name (a switch, a
// pull request's number), rather than the step's front matter; a reader may then fail
// where it would otherwise only say why there is none. `authors`: the configuration's
// review.authors.
using ReviewReader =
    std::function<std::expected<ReviewText, EngineError>(bool asked, const std::vector<std::string>& authors)>;

// How much of the branch diff the prompt shows.
enum class DiffTier { UnifiedDiff, StatOnly, None };

const char* diff_tier_name(DiffTier tier);

struct PromptComponents {
  std::vector<DocFile> docs;
  std::vector<DocFile> files;
  std::string repo_root;
  std::vector<Direction> directions;
  std::vector<DocFile> summaries;  // never filled by gathering; rendered when present
  std::vector<DocFile> area_docs;
  std::optional<std::string> run_mode;
  std::optional<std::string> diff;
  std::optional<Step> step;
  std::optional<std::string> clipboard;
  std::optional<std::string> standard_input;  // what was piped to the front end (standard_input.h)
  std::optional<std::string> wave;
  std::optional<std::string> vantorel_doc;
  std::optional<std::string> message;
  std::optional<std::string> area;
  std::uint64_t changed_file_count = 0;
  DiffTier diff_tier = DiffTier::None;
  std::optional<std::string> working_changes;  // uncommitted changes and untracked files
  std::optional<std::string> review;           // the pull request's review, as its reader wrote it
  std::vector<std::string> left_out;           // what was left out and why (budgets, no base), one note each
};

// Where the branch diff starts and ends, as a caller that resolved it already knows it (a
// workflow's repository value): the diff then asks git for neither.
struct KnownBranch {
  std::optional<std::string> branch;          // the checked-out branch; absent when detached (no diff)
  std::optional<std::string> default_branch;  // origin's; absent: looked up as local_default_branch does
};

struct ContextRequest {
  std::string repo_root;
  std::vector<std::string> directions{};
  std::vector<std::string> files{};
  std::optional<std::string> step{};
  std::optional<std::string> message{};
  std::optional<std::string> run_mode{};
  std::optional<std::string> area{};
  std::optional<std::string> wave{};
  bool vrdocs = true;
  bool diff_files = true;
  bool diff = false;
  bool clipboard = false;
  std::optional<std::string> standard_input{};  // what a front end read from a pipe, bounded when gathered
  std::optional<bool> working_changes{};        // absent: the step's front matter decides (off without one)
  std::vector<std::string> excluded{};          // patterns left out of every diff (diff_noise.h)
  std::optional<KnownBranch> known_branch{};    // absent: the diff asks git where HEAD and the base are
  std::optional<bool> review{};                 // absent: the step's front matter decides (off without one)
  // The engine cannot reach the forge itself: a caller that can passes its reader, which
  // is called only when the review is wanted. Without one there is no review section.
  ReviewReader read_review{};
  std::vector<std::string> review_authors{};  // the configuration's review.authors
  // Token budgets (0: none) that trim documents, area documents and the diff to fit.
  std::uint64_t docs_budget = 0;
  std::uint64_t area_budget = 0;
  std::uint64_t diff_budget = 0;
  std::uint64_t review_budget = 0;
};

}  // namespace vantorel::engine
