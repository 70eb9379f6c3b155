/*
 * Checks that a finished rebase kept what it had to keep. note_rebase_start uses git cherry to
 * record the branch's commits that have no equivalent patch in onto. check_rebase then inspects
 * the rebased commit: whether onto is its ancestor, which recorded commits it holds neither as the
 * same patch nor as a replay with the same author, date and subject, and which changed files carry
 * more conflict marker lines than head or onto had. restore_branch and undo_lossy_rebase put the
 * branch back at start.head with git reset --keep and update repo.head; the latter also returns
 * the error that describes the loss.
 */
#include "ops/workflows/rebase_check.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "base/text.h"
#include "ops/git/queries.h"
#include "ops/git/runner.h"

namespace vantorel::ops {
namespace {

// The commits `git cherry <upstream> <head> [<limit>]` marks "+": those of limit..head with
// no commit of the same patch in upstream's history.
std::expected<std::vector<std::string>, OpsError> without_equivalent(const Repository& repo,
                                                                     const std::string& upstream,
                                                                     const std::string& head,
                                                                     const std::optional<std::string>& limit) {
  Command command = git(repo.worktree).arg("cherry").value(upstream).value(head);
  if (limit) command.value(*limit);
  const std::string listing = VR_TRY(run(command));
  std::vector<std::string> commits;
  for (const std::string_view line : split_lines(listing))
    if (line.starts_with("+ ")) commits.emplace_back(line.substr(2));
  return commits;
}

// Who wrote a commit, when, and its subject: what a replay keeps when its patch changed.
using Identity = std::string;

// identity is the four identity fields, each ended by a NUL; line is "<abbreviated hash>
// <subject>".
struct Described {
  Identity identity;
  std::string line;  // "abc1234 subject"
};

// The commits `command` (a git log) lists, described.
std::expected<std::vector<Described>, OpsError> described_commits(Command command) {
  // Author name, email, timestamp, subject and abbreviated hash are NUL-separated, and -z also
  // ends each record with a NUL, so every commit yields five consecutive fields.
  command.unshown_arg("--format=%an%x00%ae%x00%at%x00%s%x00%h").unshown_arg("-z");
  const std::string listing = VR_TRY(run(command));
  const std::vector<std::string_view> fields = nul_fields(listing);
  std::vector<Described> commits;
  // Only whole groups of five are read. With 11 fields (10 plus a trailing empty one), i takes the
  // values 0 and 5, and the stray field is ignored.
  for (std::size_t i = 0; i + 4 < fields.size(); i += 5) {
    Identity identity;
    // The NUL after each field keeps "ab"+"c" apart from "a"+"bc". Because the subject is part of
    // the identity, a reworded replay does not match.
    for (std::size_t field = i; field < i + 4; ++field) identity.append(fields[field]).push_back('\0');
    commits.push_back({std::move(identity), std::string(fields[i + 4]) + " " + std::string(fields[i + 3])});
  }
  return commits;
}

// Conflict marker lines per file, in each of `revisions`, for the files `paths`.
std::expected<std::map<std::pair<std::string, std::string>, int>, OpsError> marker_counts(
    const Repository& repo, const std::vector<std::string>& revisions, const std::vector<std::string>& paths) {
  // --literal-pathspecs makes each path match itself, never act as a pattern.
  Command command = git(repo.worktree).args({"--literal-pathspecs", "grep"});
  // -c prints one count per file, -z ends the "<revision>:<path>" name with a NUL, and -I skips
  // binary files.
  command.unshown_arg("--no-color").unshown_arg("-I").unshown_arg("-c").unshown_arg("-z");
  // Only opening and closing markers are counted; "=======" lines are not.
  command.args({"-e", "^<<<<<<< ", "-e", "^>>>>>>> "});
  for (const std::string& revision : revisions) command.value(revision);
  command.arg("--");
  for (const std::string& path : paths) command.unshown_arg(path);
  const CapturedOutput output = VR_TRY(captured(command));
  std::map<std::pair<std::string, std::string>, int> counts;
  // git grep exits with 1 when nothing matched, which means an empty map rather than a failure.
  if (output.status.code == 1) return counts;  // no match anywhere
  if (!output.status.success()) return std::unexpected(failure_of(command, output));
  // "<revision>:<path>\0<count>\n" for each file with a match.
  const std::string text = text_of(output.stdout_bytes);
  for (const std::string_view line : split_lines(text)) {
    const std::size_t nul = line.find('\0');
    if (nul == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, nul);
    // The "<revision>:" prefix splits the name. "abc:src/a.cc\03" becomes {"abc", "src/a.cc"} = 3,
    // and a count that does not parse becomes 0.
    for (const std::string& revision : revisions)
      if (name.starts_with(revision + ":"))
        counts[{revision, std::string(name.substr(revision.size() + 1))}] =
            parse_integer<int>(line.substr(nul + 1)).value_or(0);
  }
  return counts;
}

}  // namespace

std::expected<RebaseStart, OpsError> note_rebase_start(const Repository& repo, const std::string& head,
                                                       const std::string& onto,
                                                       const std::optional<std::string>& base) {
  RebaseStart start{.head = head, .onto = onto, .base = base, .own_commits = {}};
  // Records the commits of base..head (or all of head when base is empty) that have no same patch
  // in onto.
  start.own_commits = VR_TRY(without_equivalent(repo, onto, head, base));
  return start;
}

std::expected<RebaseLoss, OpsError> check_rebase(const Repository& repo, const RebaseStart& start,
                                                 const std::string& rebased) {
  RebaseLoss loss;
  // When onto is not an ancestor of the result, the loss is returned at once and the other checks
  // are skipped.
  if (!VR_TRY(is_ancestor(repo.worktree, start.onto, rebased))) {
    loss.onto_missing = true;
    return loss;
  }
  // Own commits the rebased branch holds no same patch of.
  const std::vector<std::string> missing = VR_TRY(without_equivalent(repo, rebased, start.head, start.base));
  std::vector<std::string> suspects;
  // Only commits that were the branch's own at the start are suspects; those already in onto may
  // vanish in a rebase.
  for (const std::string& commit : missing)
    if (std::ranges::find(start.own_commits, commit) != start.own_commits.end()) suspects.push_back(commit);
  if (!suspects.empty()) {
    // A replay whose conflict was resolved has another patch but the same author, date and subject.
    std::set<Identity> replays;
    for (const Described& commit : VR_TRY(described_commits(
             git(repo.worktree).args({"log", "--no-show-signature"}).value(start.onto + ".." + rebased))))
      replays.insert(commit.identity);
    // --no-walk=unsorted lists exactly the suspects, in the given order, without walking their
    // ancestors.
    Command own = git(repo.worktree).args({"log", "--no-walk=unsorted", "--no-show-signature"});
    for (const std::string& commit : suspects) own.unshown_value(commit);
    for (const Described& commit : VR_TRY(described_commits(own)))
      if (!replays.contains(commit.identity)) loss.dropped.push_back(commit.line);
  }
  // Files of the rebased branch that differ from onto, with markers neither side had.
  const std::string changed = VR_TRY(run(git(repo.worktree)
                                             .args({"diff", "--name-only", "--no-renames"})
                                             .unshown_arg("-z")
                                             .value(start.onto)
                                             .value(rebased)));
  std::vector<std::string> paths;
  for (const std::string_view path : nul_fields(changed))
    if (!path.empty()) paths.emplace_back(path);
  // Without changed files there is nothing to grep.
  if (paths.empty()) return loss;
  const auto counts = VR_TRY(marker_counts(repo, {rebased, start.head, start.onto}, paths));
  const auto count = [&](const std::string& revision, const std::string& path) {
    const auto found = counts.find({revision, path});
    return found == counts.end() ? 0 : found->second;
  };
  for (const std::string& path : paths)
    if (count(rebased, path) > std::max(count(start.head, path), count(start.onto, path)))
      loss.files_with_markers.push_back(path);
  return loss;
}

std::expected<void, OpsError> restore_branch(Repository& repo, const RebaseStart& start) {
  // During a merge, rebase or other operation the branch is left alone, and the call still
  // succeeds.
  if (operation_in_progress(repo)) return {};
  const HeadPosition position = VR_TRY(head_position(repo.worktree));
  // Nothing is done when the worktree is on another branch or already at start.head.
  if (position.branch != repo.branch || position.commit == start.head) return {};
  VR_TRY(run(git(repo.worktree).args({"reset", "--keep"}).value(start.head)));
  repo.head = start.head;
  return {};
}

OpsError undo_lossy_rebase(Repository& repo, const RebaseStart& start, const RebaseLoss& loss,
                           const std::string& onto_name) {
  std::string what;
  if (loss.onto_missing) what = "ended without " + onto_name;
  // check_rebase returns early on onto_missing, so this assignment does not overwrite its text
  // there. Dropped {"abc1234 fix"} with markers {a.cc} gives "dropped commits of the branch
  // (abc1234 fix) and left conflict markers in a.cc".
  if (!loss.dropped.empty()) what = "dropped commits of the branch (" + join(loss.dropped, "; ") + ")";
  if (!loss.files_with_markers.empty())
    what +=
        (what.empty() ? "" : " and ") + std::string("left conflict markers in ") + join(loss.files_with_markers, ", ");
  const std::string said = "the rebase onto " + onto_name + " " + what;
  // --keep moves the branch back and keeps uncommitted changes (it refuses rather than
  // overwrite them).
  const Command reset = git(repo.worktree).args({"reset", "--keep"}).value(start.head);
  // When the reset fails, repo.head is left as it was, and the error keeps the reset's reason and
  // names the old commit.
  if (auto undone = run(reset); !undone)
    return OpsError::message(said + "; it could not be undone (" + GitError(undone.error()).display() +
                             "): the branch was at " + start.head + "; nothing was pushed")
        .because(undone.error().reason());
  // repo.head follows the branch only once the reset has succeeded.
  repo.head = start.head;
  return OpsError::message(said + "; the branch is back at " + start.head +
                           " as before the rebase; nothing was pushed");
}

}  // namespace vantorel::ops
