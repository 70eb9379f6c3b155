// Adapters of the `git` module (under `engine`): one git or gh primitive each, with the
// converted arguments.
#include <array>

#include "ops/gh/pull_requests.h"
#include "ops/git/operations.h"
#include "ops/git/queries.h"
#include "ops/git/rebase.h"
#include "py/functions.h"
#include "py/result_classes.h"
#include "py/signature.h"
#include "py/values.h"

namespace vantorel::py {
namespace {

// The adapter's parameters follow this signature's entries in order and kind: each Path and Text
// arrives as a string, and the OptionalText base_commit arrives as a std::optional that is empty
// when Python passes nothing for it.
constexpr Signature rebase_signature{"py_git_rebase", Path{"worktree"}, Text{"onto"}, OptionalText{"base_commit"}};
PyObject* rebase(const std::string& worktree, const std::string& onto, const std::optional<std::string>& base_commit) {
  // The ops result goes to finish unchanged. Like most adapters here, rebase does no checking of
  // its own.
  return finish(ops::rebase(worktree, onto, base_commit));
}

constexpr Signature push_signature{"py_git_push", Path{"worktree"}, Flag{"force_with_lease", false}};
PyObject* push(const std::string& worktree, bool force_with_lease) {
  // The Python bool is mapped onto ops::ForceWithLease, so True becomes yes and False becomes no.
  // The ops call never sees a raw bool.
  return finish(ops::push(worktree, force_with_lease ? ops::ForceWithLease::yes : ops::ForceWithLease::no));
}

constexpr Signature push_with_upstream_signature{"py_git_push_with_upstream", Path{"worktree"}, Text{"remote"},
                                                 Text{"branch"}};
PyObject* push_with_upstream(const std::string& worktree, const std::string& remote, const std::string& branch) {
  return finish(ops::push_with_upstream(worktree, remote, branch));
}

constexpr Signature create_branch_signature{"py_git_create_branch", Path{"worktree"}, Text{"name"}};
PyObject* create_branch(const std::string& worktree, const std::string& name) {
  return finish(ops::create_branch(worktree, name));
}

constexpr Signature land_signature{"py_git_land", Path{"worktree"}, Text{"strategy"}, Text{"main_branch", "main"}};
// Unlike the other git adapters, land validates one argument itself before the primitive is
// reached.
PyObject* land(const std::string& worktree, const std::string& strategy, const std::string& main_branch) {
  ops::LandStrategy chosen;
  // Each strategy has two spellings: "squash" or "squash_merge" selects squash, and "local" or
  // "local_merge" selects local_merge. The match is exact, so "Squash" or an empty string falls to
  // the error branch and ops::git_land is never called.
  if (strategy == "squash" || strategy == "squash_merge")
    chosen = ops::LandStrategy::squash;
  else if (strategy == "local" || strategy == "local_merge")
    chosen = ops::LandStrategy::local_merge;
  else
    return raise_error("Invalid land strategy");
  // chosen is assigned on every path that reaches this line. main_branch is passed through as
  // given.
  return finish(ops::git_land(worktree, chosen, main_branch));
}

constexpr Signature get_default_branch_signature{"py_git_get_default_branch", Path{"repo"}};
// The repository queries from here on take a repo path where the branch operations above take a
// worktree.
PyObject* get_default_branch(const std::string& repo) { return finish(ops::get_default_branch(repo)); }

constexpr Signature is_clean_signature{"py_git_is_clean", Path{"repo"}};
PyObject* is_clean(const std::string& repo) { return finish(ops::is_clean(repo)); }

constexpr Signature stage_all_signature{"py_git_stage_all", Path{"repo"}};
PyObject* stage_all(const std::string& repo) { return finish(ops::stage_all(repo)); }

constexpr Signature commit_signature{"py_git_commit", Path{"repo"}, Text{"message"}};
PyObject* commit(const std::string& repo, const std::string& message) { return finish(ops::commit(repo, message)); }

constexpr Signature delete_remote_branch_signature{"py_git_delete_remote_branch", Path{"repo"}, Text{"remote"},
                                                   Text{"branch"}};
PyObject* delete_remote_branch(const std::string& repo, const std::string& remote, const std::string& branch) {
  return finish(ops::delete_remote_branch(repo, remote, branch));
}

constexpr Signature delete_local_branch_signature{"py_git_delete_local_branch", Path{"repo"}, Text{"branch"}};
PyObject* delete_local_branch(const std::string& repo, const std::string& branch) {
  return finish(ops::delete_local_branch(repo, branch));
}

// The gh pull-request primitives take only the repository; which branch they act on is left to
// ops.
constexpr Signature pr_exists_signature{"py_git_pr_exists", Path{"repo"}};
PyObject* pr_exists(const std::string& repo) { return finish(ops::pr_exists(repo)); }

constexpr Signature pr_create_draft_signature{"py_git_pr_create_draft", Path{"repo"}};
PyObject* pr_create_draft(const std::string& repo) { return finish(ops::pr_create_draft(repo)); }

constexpr Signature pr_merge_squash_auto_signature{"py_git_pr_merge_squash_auto", Path{"repo"}};
PyObject* pr_merge_squash_auto(const std::string& repo) { return finish(ops::pr_merge_squash_auto(repo)); }

constexpr Signature sync_main_signature{"py_git_sync_main", Path{"repo"}, Text{"main_branch", "main"}};
PyObject* sync_main(const std::string& repo, const std::string& main_branch) {
  return finish(ops::sync_main(repo, main_branch));
}

// Both arguments are Path entries: the repository that owns the worktree, and the worktree's own
// directory.
constexpr Signature worktree_remove_signature{"py_git_worktree_remove", Path{"repo"}, Path{"path"}};
PyObject* worktree_remove(const std::string& repo, const std::string& path) {
  return finish(ops::worktree_remove(repo, path));
}

constexpr Signature worktree_move_signature{"py_git_worktree_move", Path{"repo"}, Path{"old_path"}, Path{"new_path"}};
PyObject* worktree_move(const std::string& repo, const std::string& old_path, const std::string& new_path) {
  return finish(ops::worktree_move(repo, old_path, new_path));
}

constexpr Signature worktree_add_signature{"py_git_worktree_add", Path{"repo"}, Path{"path"}, Text{"branch"},
                                           Text{"start_point"}};
// The arguments reach ops::worktree_add in signature order: repo, path, branch, start_point.
PyObject* worktree_add(const std::string& repo, const std::string& path, const std::string& branch,
                       const std::string& start_point) {
  return finish(ops::worktree_add(repo, path, branch, start_point));
}

constexpr Signature rev_parse_signature{"py_git_rev_parse", Path{"repo"}, Text{"refspec"}};
PyObject* rev_parse(const std::string& repo, const std::string& refspec) {
  return finish(ops::rev_parse(repo, refspec));
}

// Entries are registered in this order, so the git module's __all__ lists them in the same order.
// The array has static storage because each function object made from an entry keeps a pointer to
// its PyMethodDef.
std::array git_table{
    VR_FUNCTION(rebase_signature, rebase),
    VR_FUNCTION(push_signature, push),
    VR_FUNCTION(push_with_upstream_signature, push_with_upstream),
    VR_FUNCTION(create_branch_signature, create_branch),
    VR_FUNCTION(land_signature, land),
    VR_FUNCTION(get_default_branch_signature, get_default_branch),
    VR_FUNCTION(is_clean_signature, is_clean),
    VR_FUNCTION(stage_all_signature, stage_all),
    VR_FUNCTION(commit_signature, commit),
    VR_FUNCTION(delete_remote_branch_signature, delete_remote_branch),
    VR_FUNCTION(delete_local_branch_signature, delete_local_branch),
    VR_FUNCTION(pr_exists_signature, pr_exists),
    VR_FUNCTION(pr_create_draft_signature, pr_create_draft),
    VR_FUNCTION(pr_merge_squash_auto_signature, pr_merge_squash_auto),
    VR_FUNCTION(sync_main_signature, sync_main),
    VR_FUNCTION(worktree_remove_signature, worktree_remove),
    VR_FUNCTION(worktree_move_signature, worktree_move),
    VR_FUNCTION(worktree_add_signature, worktree_add),
    VR_FUNCTION(rev_parse_signature, rev_parse),
};

}  // namespace

// The span views the static table itself rather than a copy, so the PyMethodDef addresses stay
// valid for the functions built from them.
std::span<PyMethodDef> git_functions() { return git_table; }

}  // namespace vantorel::py
