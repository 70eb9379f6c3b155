/*
 * Tests the GitHub review-page handling: `parse_review_page` turns one GraphQL answer into
 * threads, reviews and their next-page cursors, or into an exact error text. `review_section`
 * turns the parsed threads and reviews into the text items it keeps, with a head, a tail and a
 * reason when nothing is left. `name_review_threads` must run before `review_section`, because the
 * section embeds each thread's short id. `thread_with_id` then finds a thread again by its full
 * key or by a long enough prefix of it.
 */
#include "ops/gh/review_threads.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace vantorel::ops {
namespace {

// The single thread is outdated with a null `line`, so its line comes from `originalLine`. Its
// comment has a null author, which becomes "ghost". Only `reviewThreads` reports a next page, so
// only `next_threads` carries a cursor.
TEST(ParseReviewPage, ReadsGitHubsShapeAndRefusesErrorsAndOtherShapes) {
  const std::string page = R"({"data": {"repository": {"pullRequest": {
    "reviewThreads": {"pageInfo": {"hasNextPage": true, "endCursor": "Y3Vy"}, "nodes": [
      {"id": "PRRT_1", "isResolved": false, "isOutdated": true, "path": "a.c", "line": null, "originalLine": 4,
       "comments": {"nodes": [{"author": null, "authorAssociation": "NONE", "body": "b", "isMinimized": true,
                               "diffHunk": "@@", "originalCommit": {"oid": "abc"}}]}}]},
    "reviews": {"pageInfo": {"hasNextPage": false, "endCursor": null}, "nodes": [
      {"author": {"login": "carol"}, "authorAssociation": "MEMBER", "state": "COMMENTED", "body": "r",
       "submittedAt": "2026-01-01T00:00:00Z", "isMinimized": false}]}}}}})";
  const auto parsed = parse_review_page(page);
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->threads.size(), 1u);
  const ReviewThread& thread = parsed->threads[0];
  EXPECT_EQ(thread.node_id, "PRRT_1");
  EXPECT_EQ(thread.line, 4u);  // outdated: the line it was written on
  EXPECT_TRUE(thread.outdated && !thread.resolved);
  ASSERT_EQ(thread.comments.size(), 1u);
  EXPECT_EQ(thread.comments[0].author, "ghost");
  EXPECT_TRUE(thread.comments[0].minimized);
  EXPECT_EQ(thread.comments[0].original_commit, "abc");
  EXPECT_EQ(parsed->next_threads, "Y3Vy");
  EXPECT_EQ(parsed->next_reviews, std::nullopt);
  EXPECT_EQ(parsed->reviews.at(0).author, "carol");

  // Each refusal is checked by its exact text. GraphQL errors are joined with "; ", a null pull
  // request and a null repository give different messages, and a non-object and broken JSON give
  // the same one.
  const struct {
    const char* answer;
    const char* error;
  } refused[] = {
      {R"({"data": null, "errors": [{"message": "one"}, {"message": "two"}]})", "one; two"},
      {R"({"data": {"repository": {"pullRequest": null}}})", "no such pull request"},
      {R"({"data": {"repository": null}})", "no repository in the answer"},
      {R"({"data": {"repository": {"pullRequest": {"reviewThreads": {}, "reviews": {"nodes": []}}}}})",
       "no `reviewThreads.nodes` array"},
      {"[1]", "not a JSON object"},
      {"{", "not a JSON object"},
  };
  for (const auto& c : refused) EXPECT_EQ(parse_review_page(c.answer).error(), c.error) << c.answer;
}

// Builds a comment from only these four fields, leaving the rest at their defaults.
ReviewComment comment(std::string body, std::string author, std::string association, bool minimized = false) {
  return ReviewComment{.author = std::move(author),
                       .association = std::move(association),
                       .body = std::move(body),
                       .minimized = minimized};
}

TEST(ReviewSection, TakesOnlyOpenThreadsAndWhatPeopleWithWriteAccessWrote) {
  EXPECT_TRUE(has_write_access("OWNER") && has_write_access("MEMBER") && has_write_access("COLLABORATOR"));
  for (const char* association : {"CONTRIBUTOR", "FIRST_TIME_CONTRIBUTOR", "FIRST_TIMER", "MANNEQUIN", "NONE", ""})
    EXPECT_FALSE(has_write_access(association)) << association;

  PullRequestReview review{.number = 7};
  // Only thread "a" should survive: "b" is resolved, "c" comes from an author whose association is
  // NONE, and "d" is minimized.
  review.threads = {
      ReviewThread{.node_id = "a", .path = "a.c", .line = 3, .comments = {comment("fix", "ann", "OWNER")}},
      ReviewThread{.node_id = "b", .path = "b.c", .resolved = true, .comments = {comment("done", "ann", "OWNER")}},
      ReviewThread{.node_id = "c", .path = "c.c", .comments = {comment("mine", "eve", "NONE")}},
      ReviewThread{.node_id = "d", .path = "d.c", .comments = {comment("hidden", "ann", "OWNER", true)}},
  };
  // The APPROVED review is dropped from the items and the COMMENTED one is kept.
  review.reviews = {Review{.author = "bob", .association = "COLLABORATOR", .state = "APPROVED", .body = "ok"},
                    Review{.author = "bob", .association = "COLLABORATOR", .state = "COMMENTED", .body = "more"}};
  // The ids have to exist before `review_section`, since the expected item text contains
  // `threads[0].id`.
  name_review_threads(review.threads);

  const engine::ReviewText section = review_section(review, {});
  ASSERT_EQ(section.items.size(), 2u);
  EXPECT_EQ(section.items[0], "<vr:thread id=\"" + review.threads[0].id +
                                  "\" path=\"a.c\" line=\"3\" outdated=\"false\">\n<vr:comment author=\"ann\">\nfix\n"
                                  "</vr:comment>\n</vr:thread>");
  EXPECT_EQ(section.items[1], "<vr:review_body author=\"bob\" state=\"COMMENTED\">\nmore\n</vr:review_body>");
  EXPECT_TRUE(section.head.starts_with("Pull request #7: 1 open thread. ")) << section.head;
  // The tail counts the one comment dropped for lacking write access. Naming that comment's author
  // in the second argument (next call) brings it back as a third item and empties the tail.
  EXPECT_TRUE(section.tail.starts_with("1 comment was left out")) << section.tail;

  const engine::ReviewText with_eve = review_section(review, {"eve"});
  EXPECT_EQ(with_eve.items.size(), 3u);
  EXPECT_EQ(with_eve.tail, "");

  // With only a resolved thread, a minimized one and an approved review left, nothing remains, so
  // `none_because` gives the reason instead of items.
  review.threads = {review.threads[1], review.threads[3]};  // resolved, minimized
  review.reviews.resize(1);                                 // approved
  EXPECT_EQ(review_section(review, {}).none_because, "pull request #7 has no open review threads or review comments");
}

TEST(ReviewThreadIds, AreShortUniqueAndFoundByAnyPrefixOfTheirKey) {
  std::vector<ReviewThread> threads;
  // 2000 similar node ids check that shortening the ids still leaves every one distinct.
  for (int i = 0; i < 2000; ++i) threads.push_back(ReviewThread{.node_id = "PRRT_kwDO" + std::to_string(i)});
  name_review_threads(threads);
  std::vector<std::string> ids;
  for (const ReviewThread& thread : threads) ids.push_back(thread.id);
  std::ranges::sort(ids);
  EXPECT_EQ(std::ranges::adjacent_find(ids), ids.end());
  EXPECT_GE(threads[0].id.size(), 6u);
  // A short id is the leading part of `thread_key` of the node id, at least 6 characters long.
  EXPECT_EQ(threads[0].id, thread_key("PRRT_kwDO0").substr(0, threads[0].id.size()));

  // Both the full key and the assigned short id find the same thread, while an unknown string
  // finds none.
  EXPECT_EQ(thread_with_id(threads, thread_key("PRRT_kwDO5")), &threads[5]);
  EXPECT_EQ(thread_with_id(threads, threads[5].id), &threads[5]);
  EXPECT_EQ(thread_with_id(threads, threads[5].id.substr(0, 5)), nullptr);  // too short to name one
  EXPECT_EQ(thread_with_id(threads, "zzzzzzzzzzzz"), nullptr);
}

}  // namespace
}  // namespace vantorel::ops
