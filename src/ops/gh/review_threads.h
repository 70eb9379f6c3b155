// A pull request's review through `gh api graphql`: its threads and reviews read with one
// query (pages followed), the section of a prompt made of them, and the replies an agent
// recorded posted back (review_replies.h). A failed query, or one that answers `errors`,
// is a failure: it never reads as a review without comments.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/prompt/components.h"
#include "ops/errors.h"

namespace vantorel::ops {

struct ReviewComment {
  std::string author;       // the login; "ghost" for a deleted account
  std::string association;  // GitHub's authorAssociation: OWNER, MEMBER, COLLABORATOR, CONTRIBUTOR, NONE, ...
  std::string body;
  bool minimized = false;
  std::string diff_hunk;
  std::string original_commit;  // the commit the comment was written on; empty when gh did not say
};

struct ReviewThread {
  std::string node_id;  // GitHub's, for replies and resolving
  std::string id;       // short and stable, unique within the pull request (review_thread_ids)
  std::string path;
  std::optional<std::uint64_t> line;  // the line now, else the line it was written on
  bool resolved = false;
  bool outdated = false;
  std::vector<ReviewComment> comments;  // in order, minimized ones included
};

struct Review {
  std::string author;
  std::string association;
  std::string state;  // APPROVED, CHANGES_REQUESTED, COMMENTED, DISMISSED, PENDING
  std::string body;
  std::string submitted_at;  // ISO 8601, as GitHub writes it
  bool minimized = false;
};

struct PullRequestReview {
  std::uint64_t number = 0;
  std::vector<ReviewThread> threads;  // as GitHub lists them, every state
  std::vector<Review> reviews;        // oldest first
};

// Whether GitHub's authorAssociation names someone with write access to the repository.
bool has_write_access(std::string_view association);

// The threads and reviews of pull request `number` of the repository gh infers in `repo`,
// every page of both. Fails "could not read the review of pull request #N" with gh's
// words as the reason when gh fails or answers `errors`, and with a parse error for an
// answer of another shape.
[[nodiscard]] std::expected<PullRequestReview, OpsError> read_pull_request_review(const std::string& repo,
                                                                                  std::uint64_t number);

// One answer of the review query, for read_pull_request_review and its tests: the page's
// threads and reviews, and the cursors of the next pages (absent when there are none).
struct ReviewPage {
  std::vector<ReviewThread> threads;
  std::vector<Review> reviews;
  std::optional<std::string> next_threads;
  std::optional<std::string> next_reviews;
};
// Fails with gh's `errors` messages, or the parser's message for another shape.
[[nodiscard]] std::expected<ReviewPage, std::string> parse_review_page(std::string_view json);

// The twelve characters of a thread's key, a hash of its node id.
std::string thread_key(std::string_view node_id);

// Gives every thread its short id: the first characters of its key, as many as make them
// unique within `threads` (six at least).
void name_review_threads(std::vector<ReviewThread>& threads);

// The one thread whose key begins with `id` (six characters at least), so that an id given
// before a later thread made the others longer still names its thread; none when no thread
// or more than one matches.
const ReviewThread* thread_with_id(const std::vector<ReviewThread>& threads, std::string_view id);

// The prompt's section of `review`: the unresolved threads with the comments of people with
// write access or named in `authors` (minimized comments left out), then the bodies of the
// reviews that requested changes or commented, newest last; with what the agent records in
// scratch/review-replies.json and how many comments were left out for their authors.
engine::ReviewText review_section(const PullRequestReview& review, const std::vector<std::string>& authors);

// The review section of a step's prompt in `root`: of pull request `pr`, else of the
// branch's open one. Unless the review was asked for by name (`asked`, or `pr` given), no
// gh, no branch, a list of pull requests gh cannot give and no open pull request only leave
// the section out, saying why (the step's front matter wants it wherever it runs); asked
// for, they fail. Reading the review of a pull request that is there fails as
// read_pull_request_review does, whoever asked.
[[nodiscard]] std::expected<engine::ReviewText, OpsError> review_for_prompt(const std::string& root,
                                                                            std::optional<std::uint64_t> pr, bool asked,
                                                                            const std::vector<std::string>& authors);

}  // namespace vantorel::ops
