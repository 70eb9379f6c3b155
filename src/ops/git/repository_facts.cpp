/*
 * Gathers loose facts about the repository around `directory` with separate git processes run in
 * its top folder: the top folder, the branch, HEAD's subject, origin's URL, origin/HEAD and the
 * default branch derived from it. Only the top-folder and branch queries can fail the whole call;
 * each other fact is absent when its command fails or prints nothing.
 */
#include "ops/git/repository_facts.h"

#include "base/default_branch.h"
#include "base/result.h"
#include "base/text.h"
#include "ops/git/queries.h"
#include "ops/git/runner.h"

namespace vantorel::ops {
namespace {

// The trimmed output of a git command that succeeded, else absent.
std::expected<std::optional<std::string>, GitError> answer(const Command& command) {
  const CapturedOutput output = VR_TRY(captured(command));
  const std::string text(trim(text_of(output.stdout_bytes)));
  // A failed command or empty output gives absent rather than an error, for example `remote
  // get-url origin` when there is no origin.
  if (!output.status.success() || text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::expected<RepositoryFacts, GitError> repository_facts(const std::string& directory) {
  RepositoryFacts facts;
  // Read first, because every later command runs in that folder.
  facts.toplevel = trim(VR_TRY(run(git(directory).args({"rev-parse", "--show-toplevel"}))));
  const std::string& top = facts.toplevel;
  facts.branch = VR_TRY(current_branch(top));
  facts.head_subject = VR_TRY(answer(git(top).args({"log", "-1", "--format=%s", "HEAD", "--"})));
  facts.origin_url = VR_TRY(answer(git(top).args({"remote", "get-url", "origin"})));
  facts.origin_head = VR_TRY(answer(git(top).args({"symbolic-ref", "--short", "-q", "refs/remotes/origin/HEAD"})));
  // The default branch is derived only when origin/HEAD was found.
  facts.default_branch = facts.origin_head ? default_branch_from(*facts.origin_head) : std::nullopt;
  return facts;
}

}  // namespace vantorel::ops
