// The replies an agent recorded for a pull request's review threads, posted back.
//
// scratch/review-replies.json is a JSON array with one object per thread, as the prompt's
// review section asks for it:
//   {"thread": "<id>", "status": "fixed" | "declined", "note": "<what was done, or why not>"}
// While posting, vr adds to each object what it did, rewriting the file whole after every
// step, so a second run never posts a reply twice:
//   "posted": the reply's text, once GitHub took it;
//   "resolved": true, once the thread was resolved;
//   "error": what gh said when a step failed (cleared when a later run succeeds).
// The file is removed once every reply is posted.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ops/errors.h"
#include "ops/git/repository.h"

namespace vantorel::ops {

inline constexpr const char* review_replies_file = "scratch/review-replies.json";

// Whether the worktree's scratch is a folder of its own rather than a link: only then is a
// replies file in it the agent's (what it says goes to GitHub), and only then can git take a
// pathspec below it.
bool scratch_is_a_folder(const std::string& worktree);

// What became of one recorded reply.
struct ReplyOutcome {
  std::string thread;  // the short id
  std::string status;  // fixed or declined
  bool posted = false;
  bool resolved = false;
  std::string error;  // empty when nothing failed
};

struct RepliesPosted {
  std::uint64_t number = 0;  // the pull request; 0 when there was no file to post
  std::vector<ReplyOutcome> replies;
  bool file_removed = false;
};

// Posts the replies of review_replies_file to pull request `number` (the branch's open one
// when absent): "Fixed in <short commit>: <note>" for a fixed thread, where the commit is
// the newest since the comment that changed the thread's file (HEAD when none did), and
// the note as it is for a declined one. A fixed thread whose file changed is resolved;
// the others stay open. Nothing to do without the file. Fails when the file cannot be
// read or is not an array of replies, when there is no pull request, when the threads
// cannot be read, and when the file cannot be rewritten; a reply GitHub refuses is an
// outcome with its error, kept in the file.
[[nodiscard]] std::expected<RepliesPosted, OpsError> post_review_replies(Repository& repo,
                                                                         std::optional<std::uint64_t> number);

// The pull request `number`, or the branch's open one. Fails "no open pull request for
// this branch" when it has none.
[[nodiscard]] std::expected<std::uint64_t, OpsError> review_pr_number(Repository& repo,
                                                                      std::optional<std::uint64_t> number);

}  // namespace vantorel::ops
