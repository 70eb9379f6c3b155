/*
 * Posts the replies recorded in the worktree's replies file to a pull request's review threads,
 * through `gh api graphql`. post_review_replies checks the file, finds the pull request and reads
 * its threads with read_pull_request_review, then for each entry posts a reply and resolves the
 * thread when a later commit changed its file. Each step is written back into the same JSON entry
 * and the file is saved after every entry, so a rerun picks up where the last one stopped. The
 * file is deleted only when every entry is done without error.
 */
#include "ops/gh/review_replies.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/result.h"
#include "base/text.h"
#include "ops/gh/pull_requests.h"
#include "ops/gh/review_threads.h"
#include "ops/git/runner.h"

namespace vantorel::ops {
namespace {

using Json = nlohmann::json;

// Both mutations take the thread's GraphQL node id, not the short id the file uses; mutate fills
// the variables from its "name=value" fields.
constexpr std::string_view reply_mutation =
    "mutation($thread: ID!, $body: String!) { addPullRequestReviewThreadReply(input: "
    "{pullRequestReviewThreadId: $thread, body: $body}) { comment { id } } }";
constexpr std::string_view resolve_mutation =
    "mutation($thread: ID!) { resolveReviewThread(input: {threadId: $thread}) { thread { isResolved } } }";

// Empty for a missing key and for any value that is not a string, so a number or null where text
// is expected fails the checks below as absent.
std::string text_of(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The entries of the file, checked: an array of objects each with a thread, a status of
// fixed or declined, and a note.
std::expected<Json, std::string> read_entries(const std::string& text) {
  // Parsed without exceptions: bad JSON comes back discarded rather than thrown.
  Json entries = Json::parse(text, nullptr, false);
  if (entries.is_discarded()) return std::unexpected("not JSON");
  if (!entries.is_array()) return std::unexpected("not an array of replies");
  for (const Json& entry : entries) {
    if (!entry.is_object() || text_of(entry, "thread").empty())
      return std::unexpected("every reply needs a \"thread\" id");
    const std::string status = text_of(entry, "status");
    if (status != "fixed" && status != "declined")
      return std::unexpected("reply to " + text_of(entry, "thread") + ": \"status\" is \"fixed\" or \"declined\"");
    if (text_of(entry, "note").empty())
      return std::unexpected("reply to " + text_of(entry, "thread") + ": \"note\" is empty");
  }
  return entries;
}

// Runs one mutation; gh's words when it fails or GitHub answers `errors`.
std::expected<void, std::string> mutate(const std::string& repo, std::string_view mutation,
                                        const std::vector<std::string>& fields) {
  Command command = gh(repo).args({"api", "graphql"}).unshown_arg("-f").unshown_arg("query=" + std::string(mutation));
  for (const std::string& field : fields) command.unshown_arg("-f").unshown_value(field);
  auto answer = run(command);
  if (!answer) {
    const std::string reason = answer.error().reason();
    // When the run gave no reason, as when gh could not start, start_error is reported instead.
    return std::unexpected(reason.empty() ? answer.error().start_error : reason);
  }
  const Json parsed = Json::parse(*answer, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected("gh api graphql answered something other than JSON");
  // gh can exit cleanly with an answer carrying `errors`, so the answer is checked as well; the
  // messages are joined with "; ".
  if (const auto errors = parsed.find("errors"); errors != parsed.end() && errors->is_array() && !errors->empty()) {
    std::string text;
    for (const Json& error : *errors) text.append(text.empty() ? "" : "; ").append(text_of(error, "message"));
    return std::unexpected(text);
  }
  return {};
}

// The newest commit since `since` up to HEAD that changed `path`; absent when none did or
// git cannot tell (the commit is not here).
std::optional<std::string> fixing_commit(const std::string& worktree, const std::string& since,
                                         const std::string& path) {
  if (since.empty() || path.empty()) return std::nullopt;
  // since..HEAD leaves out the commented commit itself: for a comment on abc followed by def
  // (changing path) and then ghi (not), this yields def's short hash.
  auto found = run(git(worktree).args({"log", "-1", "--format=%h"}).value(since + "..HEAD").arg("--").value(path));
  if (!found || is_blank(*found)) return std::nullopt;
  return std::string(trim(*found));
}

struct Posting {
  std::filesystem::path file;
  Json entries;

  std::expected<void, OpsError> save() const {
    // error_handler_t::replace makes dump replace bytes that are not valid UTF-8 instead of
    // throwing, so a saved note never stops the run.
    auto written = write_file_atomically(file, entries.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    if (!written) return std::unexpected(OpsError(written.error()));
    return {};
  }
};

// An entry needs nothing more once posted, unless it is fixed, resolvable (a commit changed its
// file) and not yet resolved; a declined entry is done as soon as it is posted.
bool done(const Json& entry, bool resolvable) {
  return entry.contains("posted") && (text_of(entry, "status") != "fixed" || !resolvable || entry.contains("resolved"));
}

}  // namespace

std::expected<std::uint64_t, OpsError> review_pr_number(Repository& repo, std::optional<std::uint64_t> number) {
  if (number) return *number;
  const std::optional<GhPr> open = VR_TRY(open_pr(repo));
  if (!open) return std::unexpected(OpsError::message("no open pull request for this branch"));
  return open->number;
}

bool scratch_is_a_folder(const std::string& worktree) {
  std::error_code error;
  // symlink_status does not follow links, so a scratch that links to a folder counts as not a
  // folder; an error leaves no directory type and reads as false.
  return std::filesystem::is_directory(std::filesystem::symlink_status(below(worktree, "scratch"), error));
}

std::expected<RepliesPosted, OpsError> post_review_replies(Repository& repo, std::optional<std::uint64_t> number) {
  const std::filesystem::path file = below(repo.worktree, review_replies_file);
  std::error_code error;
  const auto status = std::filesystem::symlink_status(file, error);
  // No file, or one whose status cannot be read, means nothing to post: an empty result with
  // number 0 and no call to gh.
  if (error || status.type() == std::filesystem::file_type::not_found) return RepliesPosted{};
  // What the file says goes to GitHub: never through a link to somewhere else.
  if (!scratch_is_a_folder(repo.worktree) || status.type() != std::filesystem::file_type::regular)
    return std::unexpected(OpsError::message(std::string(review_replies_file) + " is not a regular file"));
  const std::string text = VR_TRY(read_file(file));
  auto entries = read_entries(text);
  if (!entries) return std::unexpected(OpsError::parse(std::string(review_replies_file) + ": " + entries.error()));
  Posting posting{file, std::move(*entries)};

  // The pull request is looked up only after the file parsed, so a malformed file fails without
  // asking gh.
  RepliesPosted result{.number = VR_TRY(review_pr_number(repo, number))};
  const PullRequestReview review = VR_TRY(read_pull_request_review(repo.worktree, result.number));
  const std::string head = std::string(trim(VR_TRY(run(git(repo.worktree).args({"rev-parse", "--short", "HEAD"})))));

  bool all_done = true;
  for (Json& entry : posting.entries) {
    ReplyOutcome outcome{.thread = text_of(entry, "thread"), .status = text_of(entry, "status")};
    const ReviewThread* thread = thread_with_id(review.threads, outcome.thread);
    std::optional<std::string> fixed_in;
    // A declined entry, an unknown thread or a thread without comments gets no fixing commit and
    // so is never resolved here.
    if (thread != nullptr && outcome.status == "fixed" && !thread->comments.empty())
      fixed_in = fixing_commit(repo.worktree, thread->comments.front().original_commit, thread->path);
    const auto fail = [&](std::string why) {
      entry["error"] = why;
      outcome.error = std::move(why);
    };
    if (thread == nullptr) {
      fail("pull request #" + std::to_string(result.number) + " has no thread " + outcome.thread);
    } else {
      // An entry already marked posted is never posted again; this is what keeps reruns from
      // duplicating replies.
      if (!entry.contains("posted")) {
        const std::string reply = outcome.status == "fixed"
                                      ? "Fixed in " + fixed_in.value_or(head) + ": " + text_of(entry, "note")
                                      : text_of(entry, "note");
        if (auto posted = mutate(repo.worktree, reply_mutation, {"thread=" + thread->node_id, "body=" + reply}))
          entry["posted"] = reply;
        else
          fail(posted.error());
      }
      if (entry.contains("posted") && fixed_in && !entry.contains("resolved") && !thread->resolved) {
        if (auto resolved = mutate(repo.worktree, resolve_mutation, {"thread=" + thread->node_id}))
          entry["resolved"] = true;
        else
          fail(resolved.error());
      }
      // A thread already resolved on GitHub marks its posted entry resolved, declined ones
      // included.
      if (thread->resolved && entry.contains("posted")) entry["resolved"] = true;
      if (outcome.error.empty()) entry.erase("error");
    }
    outcome.posted = entry.contains("posted");
    outcome.resolved = entry.contains("resolved");
    all_done = all_done && outcome.error.empty() && done(entry, fixed_in.has_value());
    result.replies.push_back(std::move(outcome));
    // Saved after each entry, so a failure later in the loop keeps the record of what GitHub
    // already took.
    VR_TRY(posting.save());
  }
  if (all_done) {
    std::filesystem::remove(file, error);
    if (error) return std::unexpected(OpsError(system_error("remove", error.value())));
    result.file_removed = true;
  }
  return result;
}

}  // namespace vantorel::ops
