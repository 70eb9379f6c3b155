/*
 * Reads a pull request's review threads and reviews through one paged GraphQL query run by gh,
 * parses each answer into ReviewThread and Review values, and renders the open ones as vr: tagged
 * elements for an agent's prompt. read_pull_request_review loops until both lists run out of
 * pages, then sorts the reviews and gives each thread a short id with name_review_threads.
 * thread_with_id maps an id the agent writes back to its thread through the same hash, thread_key.
 * review_section keeps only comments whose author has write access or is named in the configured
 * authors, counting the rest, and review_for_prompt ties these together.
 */
#include "ops/gh/review_threads.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/text.h"
#include "ops/gh/pull_requests.h"
#include "ops/git/repository.h"
#include "ops/git/runner.h"

namespace vantorel::ops {
namespace {

using Json = nlohmann::json;

// One query reads both lists; a list whose pages are done is read again from its start
// and ignored. Comments are read 100 to a thread, which no review comes near.
constexpr std::string_view review_query = R"(query($owner: String!, $name: String!, $number: Int!,
    $threads: String, $reviews: String) {
  repository(owner: $owner, name: $name) {
    pullRequest(number: $number) {
      reviewThreads(first: 100, after: $threads) {
        pageInfo { hasNextPage endCursor }
        nodes {
          id isResolved isOutdated path line originalLine
          comments(first: 100) {
            nodes { author { login } authorAssociation body isMinimized diffHunk originalCommit { oid } }
          }
        }
      }
      reviews(first: 100, after: $reviews) {
        pageInfo { hasNextPage endCursor }
        nodes { author { login } authorAssociation state body submittedAt isMinimized }
      }
    }
  }
})";

// Who may change the repository, by GitHub's authorAssociation. A pull request's comments
// are text anyone with an account can write, and they go into an agent's prompt: only
// the owner, the organisation's members and invited collaborators are taken at their
// word; everyone else only when the configuration names them (review.authors).
constexpr std::array<std::string_view, 3> write_access_associations{"OWNER", "MEMBER", "COLLABORATOR"};

// A key holding JSON null counts as absent, and anything that is not an object has no members, so
// callers can chain lookups without checking shapes first.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::string text_of(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

bool flag_of(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

// Only an unsigned JSON number is taken; a negative or fractional line reads as no line.
std::optional<std::uint64_t> number_of(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value && value->is_number_unsigned()) return value->get<std::uint64_t>();
  return std::nullopt;
}

std::string login_of(const Json& object) {
  const Json* author = member(object, "author");
  // A deleted account has no author; GitHub shows it as "ghost".
  return author ? text_of(*author, "login") : "ghost";
}

// The nodes of a connection ({"nodes": [...]}), or the message of a connection of another shape.
std::expected<const Json*, std::string> nodes_of(const Json* connection, const char* name) {
  // A missing connection and one without a `nodes` array both fail, naming the connection so the
  // message says which part of the answer was malformed.
  const Json* nodes = connection ? member(*connection, "nodes") : nullptr;
  if (nodes == nullptr || !nodes->is_array()) return std::unexpected(std::string("no `") + name + ".nodes` array");
  return nodes;
}

// No cursor means the list is finished; the caller stops sending that list's cursor and ignores
// its later pages.
std::optional<std::string> next_cursor(const Json& connection) {
  const Json* page = member(connection, "pageInfo");
  if (page == nullptr || !flag_of(*page, "hasNextPage")) return std::nullopt;
  return text_of(*page, "endCursor");
}

ReviewComment comment_of(const Json& node) {
  ReviewComment comment{.author = login_of(node),
                        .association = text_of(node, "authorAssociation"),
                        .body = text_of(node, "body"),
                        .minimized = flag_of(node, "isMinimized"),
                        .diff_hunk = text_of(node, "diffHunk")};
  // original_commit stays empty when GitHub gives no commit, and fixing_commit then finds no
  // fixing commit for the thread.
  if (const Json* commit = member(node, "originalCommit")) comment.original_commit = text_of(*commit, "oid");
  return comment;
}

std::expected<ReviewThread, std::string> thread_of(const Json& node) {
  ReviewThread thread{.node_id = text_of(node, "id"),
                      .path = text_of(node, "path"),
                      .line = number_of(node, "line"),
                      .resolved = flag_of(node, "isResolved"),
                      .outdated = flag_of(node, "isOutdated")};
  if (thread.node_id.empty()) return std::unexpected("a review thread without an id");
  // When GitHub gives no current line, the line the comment was first made on is used instead.
  if (!thread.line) thread.line = number_of(node, "originalLine");
  for (const Json& comment : *VR_TRY(nodes_of(member(node, "comments"), "comments")))
    thread.comments.push_back(comment_of(comment));
  return thread;
}

// The first line of what gh's `errors` say, each message on its own.
std::string error_messages(const Json& errors) {
  std::string text;
  for (const Json& error : errors) {
    const std::string message = error.is_object() ? text_of(error, "message") : std::string();
    text.append(text.empty() ? "" : "; ").append(message.empty() ? error.dump() : message);
  }
  return text.empty() ? "GitHub answered with errors" : text;
}

// "<vr:{name} a="b">\n{content}\n</vr:{name}>", attribute values without quotes or brackets.
std::string element(std::string_view name, const std::vector<std::pair<std::string, std::string>>& attributes,
                    std::string_view content) {
  std::string text = "<vr:" + std::string(name);
  for (const auto& [key, value] : attributes) {
    // Only attribute values are cleaned, replacing quotes, angle brackets and newlines with
    // spaces, so `a"b` becomes `a b`; the content goes in as it is.
    std::string clean = value;
    std::ranges::replace_if(
        clean, [](char c) { return c == '"' || c == '<' || c == '>' || c == '\n'; }, ' ');
    text.append(" ").append(key).append("=\"").append(clean).append("\"");
  }
  return text.append(">\n").append(content).append("\n</vr:").append(name).append(">");
}

// The hunk's last lines: GitHub's hunk runs from the start of the diff's hunk to the line
// commented on, which it ends with.
std::string hunk_end(std::string_view hunk) {
  constexpr std::size_t kept_lines = 12;
  // Walks back counting newlines: for "l1\nl2\nl3" and two kept lines it stops on the newline
  // before l2 and steps past it, keeping "l2\nl3". A hunk of fewer lines is kept whole.
  std::size_t start = hunk.size();
  for (std::size_t lines = 0; start > 0 && lines < kept_lines;)
    if (hunk[--start] == '\n') ++lines;
  if (start > 0) ++start;
  return std::string(hunk.substr(start));
}

bool taken(const std::string& login, std::string_view association, const std::vector<std::string>& authors) {
  return has_write_access(association) || std::ranges::find(authors, login) != authors.end();
}

constexpr std::string_view replies_instructions =
    "Each open thread below has an id. Work through them, then record what you did about every thread in "
    "`scratch/review-replies.json`, a JSON array with one object per thread: "
    "{\"thread\": \"<id>\", \"status\": \"fixed\", \"note\": \"<what you changed>\"} or "
    "{\"thread\": \"<id>\", \"status\": \"declined\", \"note\": \"<why not>\"}. "
    "`vr ops pr --reply` posts each as a reply to its thread (\"Fixed in <commit>: <note>\", or the reason) and "
    "resolves the fixed ones. Reviews' bodies below the threads have no ids and take no reply.";

}  // namespace

// The association must match exactly, in GitHub's upper case.
bool has_write_access(std::string_view association) {
  return std::ranges::find(write_access_associations, association) != write_access_associations.end();
}

std::expected<ReviewPage, std::string> parse_review_page(std::string_view text) {
  const Json answer = Json::parse(text, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return std::unexpected("not a JSON object");
  // GitHub's errors are checked before the data, since an answer with errors can still carry
  // partial data.
  if (const Json* errors = member(answer, "errors"); errors && errors->is_array() && !errors->empty())
    return std::unexpected(error_messages(*errors));
  const Json* data = member(answer, "data");
  const Json* repository = data ? member(*data, "repository") : nullptr;
  if (repository == nullptr) return std::unexpected("no repository in the answer");
  const Json* pull_request = member(*repository, "pullRequest");
  if (pull_request == nullptr) return std::unexpected("no such pull request");
  ReviewPage page;
  const Json* threads = member(*pull_request, "reviewThreads");
  for (const Json& node : *VR_TRY(nodes_of(threads, "reviewThreads"))) page.threads.push_back(VR_TRY(thread_of(node)));
  // The connection is not null here: nodes_of has already failed for a missing one.
  page.next_threads = next_cursor(*threads);
  const Json* reviews = member(*pull_request, "reviews");
  for (const Json& node : *VR_TRY(nodes_of(reviews, "reviews")))
    page.reviews.push_back(Review{.author = login_of(node),
                                  .association = text_of(node, "authorAssociation"),
                                  .state = text_of(node, "state"),
                                  .body = text_of(node, "body"),
                                  .submitted_at = text_of(node, "submittedAt"),
                                  .minimized = flag_of(node, "isMinimized")});
  page.next_reviews = next_cursor(*reviews);
  return page;
}

std::expected<PullRequestReview, OpsError> read_pull_request_review(const std::string& repo, std::uint64_t number) {
  const std::string failed = "could not read the review of pull request #" + std::to_string(number);
  PullRequestReview review{.number = number};
  const std::string number_field = "number=" + std::to_string(number);
  // One query per round carries both cursors. With 150 threads and 30 reviews, the first round
  // reads 100 threads and every review; the second reads the other 50 threads, and the reviews it
  // reads again from the start are dropped.
  std::optional<std::string> threads_after, reviews_after;
  bool threads_done = false, reviews_done = false;
  while (!threads_done || !reviews_done) {
    // {owner} and {repo} are gh's: the repository it infers here, as `gh pr` does.
    Command command =
        gh(repo).args({"api", "graphql"}).unshown_arg("-f").unshown_arg("query=" + std::string(review_query));
    // -F makes gh send the number as an integer and fill in the {owner} and {repo} placeholders.
    command.args({"-F", "owner={owner}", "-F", "name={repo}", "-F", number_field});
    if (threads_after) command.unshown_arg("-f").unshown_value("threads=" + *threads_after);
    if (reviews_after) command.unshown_arg("-f").unshown_value("reviews=" + *reviews_after);
    auto answer = run(command);
    if (!answer) {
      // gh prints what `errors` said on stderr and exits 1; its stdout holds the answer.
      const std::string reason = answer.error().reason();
      // Falls back to start_error when the failed run gave no reason.
      return std::unexpected(OpsError::message(failed).because(reason.empty() ? answer.error().start_error : reason));
    }
    auto page = parse_review_page(*answer);
    if (!page) return std::unexpected(OpsError::message(failed).because(page.error()));
    if (!threads_done) {
      std::ranges::move(page->threads, std::back_inserter(review.threads));
      threads_after = page->next_threads;
      threads_done = !threads_after;
    }
    if (!reviews_done) {
      std::ranges::move(page->reviews, std::back_inserter(review.reviews));
      reviews_after = page->next_reviews;
      reviews_done = !reviews_after;
    }
  }
  // submittedAt is compared as text; reviews with equal times keep their page order.
  std::ranges::stable_sort(review.reviews, {}, &Review::submitted_at);
  // Named only after every page is in, since an id's length depends on all the threads together.
  name_review_threads(review.threads);
  return review;
}

std::string thread_key(std::string_view node_id) {
  // FNV-1a: the same from the prompt to the replies, across processes and versions.
  std::uint64_t value = 14695981039346656037ull;
  for (const unsigned char c : node_id) value = (value ^ c) * 1099511628211ull;
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuv";
  std::string key;
  // Twelve base-32 digits, five bits each, least significant first: 60 of the hash's 64 bits.
  for (int i = 0; i < 12; ++i, value >>= 5) key += digits[value & 31];
  return key;
}

void name_review_threads(std::vector<ReviewThread>& threads) {
  std::vector<std::string> keys;
  for (const ReviewThread& thread : threads) keys.push_back(thread_key(thread.node_id));
  // Every thread gets a prefix of the same length: the shortest from 6 to 12 that makes all
  // prefixes distinct. If two keys share their first 6 characters but differ in the 7th, every id
  // has 7 characters. At 12 the keys are used whole.
  for (std::size_t length = 6; length <= 12; ++length) {
    std::vector<std::string> ids;
    for (const std::string& key : keys) ids.push_back(key.substr(0, length));
    std::vector<std::string> sorted = ids;
    std::ranges::sort(sorted);
    if (std::ranges::adjacent_find(sorted) == sorted.end() || length == 12) {
      for (std::size_t i = 0; i < threads.size(); ++i) threads[i].id = ids[i];
      return;
    }
  }
}

// The id is matched as a prefix of the full key, so an id of any length from 6 to 12 finds its
// thread; shorter ids and ids that match more than one thread find none.
const ReviewThread* thread_with_id(const std::vector<ReviewThread>& threads, std::string_view id) {
  const ReviewThread* found = nullptr;
  if (id.size() < 6) return nullptr;
  for (const ReviewThread& thread : threads) {
    if (!thread_key(thread.node_id).starts_with(id)) continue;
    if (found != nullptr) return nullptr;
    found = &thread;
  }
  return found;
}

engine::ReviewText review_section(const PullRequestReview& review, const std::vector<std::string>& authors) {
  engine::ReviewText section;
  std::size_t left_out = 0;
  for (const ReviewThread& thread : review.threads) {
    // Resolved threads are skipped; minimized comments are dropped without being counted, while
    // comments by authors not taken are counted as left out.
    if (thread.resolved) continue;
    std::string comments;
    for (const ReviewComment& comment : thread.comments) {
      if (comment.minimized) continue;
      if (!taken(comment.author, comment.association, authors)) {
        ++left_out;
        continue;
      }
      comments.append(comments.empty() ? "" : "\n")
          .append(element("comment", {{"author", comment.author}}, comment.body));
    }
    if (comments.empty()) continue;
    // The hunk comes from the thread's first comment even when that comment's author was left out.
    const std::string hunk = thread.comments.empty() ? std::string() : hunk_end(thread.comments.front().diff_hunk);
    std::string content = hunk.empty() ? std::string() : element("hunk", {}, hunk) + "\n";
    section.items.push_back(element("thread",
                                    {{"id", thread.id},
                                     {"path", thread.path},
                                     {"line", thread.line ? std::to_string(*thread.line) : ""},
                                     {"outdated", thread.outdated ? "true" : "false"}},
                                    content + comments));
  }
  // Counted before the review bodies are added, so the heading gives threads only.
  const std::size_t threads = section.items.size();
  for (const Review& each : review.reviews) {
    // Only reviews requesting changes or commenting, with a visible, non-blank body, are shown.
    if (each.minimized || is_blank(each.body) || (each.state != "CHANGES_REQUESTED" && each.state != "COMMENTED"))
      continue;
    if (!taken(each.author, each.association, authors)) {
      ++left_out;
      continue;
    }
    section.items.push_back(element("review_body", {{"author", each.author}, {"state", each.state}}, each.body));
  }
  const std::string number = "#" + std::to_string(review.number);
  // When everything was left out, there is still a heading, reading 0 open threads, and a tail
  // explaining why.
  if (section.items.empty() && left_out == 0) {
    section.none_because = "pull request " + number + " has no open review threads or review comments";
    return section;
  }
  section.head = "Pull request " + number + ": " + std::to_string(threads) + " open thread" +
                 (threads == 1 ? "" : "s") + ". " + std::string(replies_instructions);
  if (left_out > 0)
    section.tail = std::to_string(left_out) + " comment" + (left_out == 1 ? " was" : "s were") +
                   " left out: their authors have no write access to the repository (the configuration's "
                   "review.authors lets named people in).";
  return section;
}

std::expected<engine::ReviewText, OpsError> review_for_prompt(const std::string& root, std::optional<std::uint64_t> pr,
                                                              bool asked, const std::vector<std::string>& authors) {
  // A pull request given explicitly counts as asked for: failures then become errors, otherwise
  // they become the reason there is no review and the prompt goes on without it.
  asked = asked || pr.has_value();
  const auto none = [&](std::string why, const std::string& reason) -> std::expected<engine::ReviewText, OpsError> {
    if (asked) return std::unexpected(OpsError::message(std::move(why)).because(reason));
    return engine::ReviewText{.none_because = reason.empty() ? why : why + " (" + reason + ")"};
  };
  if (!command_exists("gh")) return none("gh CLI not found", "");
  std::uint64_t number = 0;
  if (pr) {
    number = *pr;
  } else {
    auto repo = open_repository(root);
    if (!repo) return none("no pull request to read the review of", repo.error().display());
    auto open = open_pr(*repo);
    if (!open)
      return none("gh could not list the branch's pull requests",
                  open.error().reason().empty() ? open.error().display() : open.error().reason());
    if (!*open) return none("the branch has no open pull request", "");
    number = (*open)->number;
  }
  // A failure while reading the review itself is an error whether or not the review was asked for.
  return review_section(VR_TRY(read_pull_request_review(root, number)), authors);
}

}  // namespace vantorel::ops
