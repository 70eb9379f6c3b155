/*
 * Builds a PromptComponents for one ContextRequest by running each gathering phase in turn, timing
 * each with a steady clock and logging it at debug level, and ending with the context_gathered
 * event. Every repository file is listed and noted into one PromptFiles before any is read, and
 * every later read goes through it. Size limits are applied after reading: the branch diff and the
 * working changes split budgets.diff through shares_of, fit_review trims the review, and
 * fit_documents thins the documents and the area documents last. Each thing left out becomes one
 * sentence in components.left_out.
 */
#include "engine/prompt/gather.h"

#include <algorithm>
#include <chrono>

#include "base/events.h"
#include "base/log.h"
#include "base/result.h"
#include "base/text.h"
#include "engine/prompt/clipboard.h"
#include "engine/prompt/diff.h"
#include "engine/prompt/diff_noise.h"
#include "engine/prompt/docs.h"
#include "engine/prompt/library.h"
#include "engine/prompt/prompt_file.h"
#include "engine/prompt/standard_input.h"
#include "engine/prompt/steps.h"
#include "engine/prompt/tokenizer.h"

namespace vantorel::engine {
namespace {

constexpr std::string_view target = events::prompt_target;

using Clock = std::chrono::steady_clock;

// Widens the size to the unsigned 64-bit value the log field holds.
log::Field count_field(std::size_t count) { return log::Field{"count", static_cast<std::uint64_t>(count)}; }

// Scratch notes go first, then the roadmap, then the repository's documents; the largest
// first within each.
int keep_rank(const DocFile& doc) { return doc.source == "scratch" ? 0 : doc.source == "roadmap" ? 1 : 2; }

// Leaves documents out, as keep_rank orders them, until the rest fits `budget` tokens;
// notes each one left out.
void fit_documents(std::vector<DocFile>& docs, std::uint64_t budget, std::string_view key,
                   std::vector<std::string>& left_out) {
  // A budget of 0 means no limit, so nothing is counted or dropped.
  if (budget == 0) return;
  std::vector<std::uint64_t> tokens;
  std::uint64_t total = 0;
  // Each document is counted once here; tokens[i] keeps that count for the sort and the
  // subtraction below.
  for (const DocFile& doc : docs) total += tokens.emplace_back(count_tokens(doc.content));
  if (total <= budget) return;
  std::vector<std::size_t> order(docs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts by keep_rank ascending, then by more tokens first; stable, so equal documents keep their
  // listed order. Example: budget 100 with scratch 30, repository 80 and repository 20 (total
  // 130): the scratch note is dropped first, the total falls to 100, and the loop stops with both
  // repository documents kept.
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    return keep_rank(docs[a]) != keep_rank(docs[b]) ? keep_rank(docs[a]) < keep_rank(docs[b]) : tokens[a] > tokens[b];
  });
  std::vector<bool> dropped(docs.size(), false);
  for (const std::size_t i : order) {
    // Dropping stops as soon as the rest fits, so later documents in the order survive.
    if (total <= budget) break;
    dropped[i] = true;
    total -= tokens[i];
    left_out.push_back(docs[i].path + " (" + with_separators(tokens[i]) + " tokens), over budgets." + std::string(key) +
                       " " + with_separators(budget));
  }
  // The survivors keep their original relative order.
  std::vector<DocFile> kept;
  for (std::size_t i = 0; i < docs.size(); ++i)
    if (!dropped[i]) kept.push_back(std::move(docs[i]));
  docs = std::move(kept);
}

// What the branch diff and the working changes get of one budget they share: each what it
// needs up to half, and what one leaves, the other.
std::pair<std::uint64_t, std::uint64_t> shares_of(std::uint64_t budget, std::uint64_t diff, std::uint64_t working) {
  // Example with budget 100: diff 70 and working 20 fit together and get {70, 20}; diff 70 and
  // working 40 give {60, 40}; both over 50 give {50, 50}. An odd budget of 101 gives the working
  // changes the extra token: {50, 51}.
  const std::uint64_t half = budget / 2;
  if (diff + working <= budget) return {diff, working};
  if (diff <= half) return {diff, budget - diff};
  if (working <= half) return {budget - working, working};
  return {half, budget - half};
}

// Fits the branch diff and the working changes to budgets.diff (0: none), which they share,
// each as a diff is fitted (every file's stat line, then the largest hunks that fit); notes
// what was left out.
void fit_changes(PromptComponents& components, std::optional<WorkingChanges> working, std::uint64_t budget) {
  // Counting is skipped when the budget is 0, so both counts stay 0 and no diff note is written
  // below.
  const std::uint64_t diff_tokens = components.diff && budget > 0 ? count_tokens(*components.diff) : 0;
  const std::uint64_t working_tokens = working && budget > 0 ? count_tokens(working_changes_text(*working)) : 0;
  const bool shared = components.diff && working;
  // When only one of them is present, that one gets the whole budget.
  const auto [diff_share, working_share] =
      shared ? shares_of(budget, diff_tokens, working_tokens) : std::pair{budget, budget};
  const std::string over = "over budgets.diff " + with_separators(budget) +
                           (shared ? ", which the branch diff and the working changes share" : "");
  // The note is pushed before fit_diff replaces the text, so it reports the size before fitting.
  if (budget > 0 && components.diff && diff_tokens > diff_share) {
    components.left_out.push_back("the diff's smallest hunks (" + with_separators(diff_tokens) + " tokens), " + over);
    components.diff = fit_diff(*components.diff, diff_share);
  }
  // Called whenever working changes exist, even with budget 0; fit_working_changes gets the same
  // `over` wording for its own note.
  if (working)
    components.working_changes = fit_working_changes(std::move(*working), working_share, over, components.left_out);
}

// The review's text, its items cut from the end (the latest reviews' bodies first, then
// threads) until it fits budgets.review (0: none); notes how many were cut.
std::string fit_review(ReviewText review, std::uint64_t budget, std::vector<std::string>& left_out) {
  // Builds the head, the first `count` items and then the tail, each joined to the one before by a
  // blank line.
  const auto joined = [&](std::size_t count) {
    std::string text = review.head;
    for (std::size_t i = 0; i < count; ++i) text.append("\n\n").append(review.items[i]);
    if (!review.tail.empty()) text.append("\n\n").append(review.tail);
    return text;
  };
  std::size_t kept = review.items.size();
  std::string text = joined(kept);
  // A budget of 0 keeps every item.
  if (budget == 0) return text;
  // The count of the full text, which the note reports.
  const std::uint64_t tokens = count_tokens(text);
  while (kept > 0 && count_tokens(text) > budget) text = joined(--kept);
  if (kept < review.items.size())
    left_out.push_back(std::to_string(review.items.size() - kept) + " of the review's " +
                       std::to_string(review.items.size()) + " threads and reviews (" + with_separators(tokens) +
                       " tokens in all), over budgets.review " + with_separators(budget));
  return text;
}

}  // namespace

std::expected<PromptComponents, EngineError> gather_context(const ContextRequest& request) {
  const Clock::time_point call_start = Clock::now();
  const std::filesystem::path root(request.repo_root);
  PromptComponents components;

  // Every repository file the prompt may take is listed first and noted, so that git is
  // asked once what it ignores of all of them. A listing that fails ends the gathering at
  // its own phase, as before.
  PromptFiles files(root, request.excluded);
  note_repository_files(request.step, root, files);
  // Starts as an empty success, so that without vrdocs the check at the documents phase passes.
  std::expected<std::vector<DocCandidate>, SystemError> documents = std::vector<DocCandidate>{};
  // A failed listing is kept here rather than returned; its error is returned only at the
  // documents phase, after the step and directions phases.
  if (request.vrdocs) documents = list_documents(request.repo_root, request.wave);
  const std::vector<DocCandidate> named = list_explicit_files(request.repo_root, request.files);
  const std::vector<DocCandidate> area =
      request.area ? list_area_documents(request.repo_root, *request.area) : std::vector<DocCandidate>{};
  // Only a successful listing has documents to note.
  if (documents) note_documents(*documents, files);
  note_documents(named, files);
  note_documents(area, files);

  Clock::time_point phase = Clock::now();
  if (request.step) components.step = VR_TRY(load_step(*request.step, root, files));
  VR_LOG(target, log::Level::debug, "loaded step", log::elapsed_ms_since(phase));

  phase = Clock::now();
  // The step's own directions load before those the request names.
  std::vector<std::string> direction_names = components.step ? components.step->directions : std::vector<std::string>{};
  direction_names.insert(direction_names.end(), request.directions.begin(), request.directions.end());
  for (const std::string& name : direction_names)
    components.directions.push_back(VR_TRY(load_direction(name, root, files)));
  VR_LOG(target, log::Level::debug, "loaded directions", log::elapsed_ms_since(phase),
         count_field(components.directions.size()));

  phase = Clock::now();
  // The listing error kept from above ends the call here.
  if (!documents) return std::unexpected(EngineError(documents.error()));
  components.docs = read_documents(*documents, files);
  VR_LOG(target, log::Level::debug, "gathered docs", log::elapsed_ms_since(phase), count_field(components.docs.size()));

  phase = Clock::now();
  // Either flag asks for the diff.
  if (request.diff_files || request.diff) {
    DiffContext diff = VR_TRY(gather_diff(request.repo_root, request.excluded, request.known_branch));
    components.diff = std::move(diff.diff);
    components.diff_tier = diff.tier;
    components.changed_file_count = diff.changed_file_count;
    // When no base branch is found, the reason is noted in left_out.
    if (diff.no_base)
      components.left_out.push_back(
          "the branch diff: no base to compare with (origin/HEAD is not set, and neither origin's "
          "init.defaultBranch nor exactly one of origin/main and origin/master exists; "
          "`git remote set-head origin --auto` sets it)");
  }
  VR_LOG(target, log::Level::debug, "gathered diff", log::elapsed_ms_since(phase),
         log::Field{"diff_tier", std::string(diff_tier_name(components.diff_tier))},
         log::Field{"has_diff", components.diff.has_value()});

  phase = Clock::now();
  // The request's choice wins when it is set; otherwise the step's setting applies, and it is
  // false without a step or without a setting.
  const bool working_changes =
      request.working_changes.value_or(components.step && components.step->working_changes.value_or(false));
  std::optional<WorkingChanges> working;
  if (working_changes) working = VR_TRY(gather_working_changes(request.repo_root, request.excluded));
  // Runs even when working changes are off, because it also fits the branch diff to budgets.diff.
  fit_changes(components, std::move(working), request.diff_budget);
  VR_LOG(target, log::Level::debug, "gathered working changes", log::elapsed_ms_since(phase),
         log::Field{"has_working_changes", components.working_changes.has_value()});

  phase = Clock::now();
  // Chosen by the same rule as the working changes.
  const bool review = request.review.value_or(components.step && components.step->review.value_or(false));
  // Without a read_review callable, the review is skipped without a note.
  if (review && request.read_review) {
    // The first argument tells the reader whether the request itself set the review choice, rather
    // than taking it from the step.
    ReviewText text = VR_TRY(request.read_review(request.review.has_value(), request.review_authors));
    // A reader that gives a none_because reason yields a left-out note instead of a review.
    if (text.none_because)
      components.left_out.push_back("the review: " + *text.none_because);
    else
      components.review = fit_review(std::move(text), request.review_budget, components.left_out);
  }
  VR_LOG(target, log::Level::debug, "read the review", log::elapsed_ms_since(phase),
         log::Field{"has_review", components.review.has_value()});

  phase = Clock::now();
  components.files = read_documents(named, files);
  VR_LOG(target, log::Level::debug, "gathered explicit files", log::elapsed_ms_since(phase),
         count_field(components.files.size()));

  phase = Clock::now();
  if (request.clipboard) components.clipboard = read_clipboard();
  VR_LOG(target, log::Level::debug, "read clipboard", log::elapsed_ms_since(phase),
         log::Field{"has_clipboard", components.clipboard.has_value()});

  if (request.standard_input)
    components.standard_input = bounded_standard_input(*request.standard_input, components.left_out);

  // The usage document goes into every prompt, whatever the request asks.
  components.vantorel_doc = std::string(usage_document());

  phase = Clock::now();
  components.area_docs = read_documents(area, files);
  // Fitted only after every read, each list against its own budget; the key names that budget in
  // the notes, as in "over budgets.docs 1,000".
  fit_documents(components.docs, request.docs_budget, "docs", components.left_out);
  fit_documents(components.area_docs, request.area_budget, "area", components.left_out);
  VR_LOG(target, log::Level::debug, "gathered area docs", log::elapsed_ms_since(phase),
         count_field(components.area_docs.size()));

  // The request's fields are copied last, as they are.
  components.repo_root = request.repo_root;
  components.run_mode = request.run_mode;
  components.wave = request.wave;
  components.message = request.message;
  components.area = request.area;
  // Total time from the start of the call.
  VR_EVENT(events::context_gathered, log::milliseconds_since(call_start));
  return components;
}

const char* diff_tier_name(DiffTier tier) {
  switch (tier) {
    case DiffTier::UnifiedDiff: return "UnifiedDiff";
    case DiffTier::StatOnly: return "StatOnly";
    case DiffTier::None: return "None";
  }
  // Reached only for a value outside the three enumerators.
  return "None";
}

}  // namespace vantorel::engine
