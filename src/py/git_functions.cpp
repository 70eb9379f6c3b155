// Adapters of the `git` module (under `engine`): one git or gh primitive each.
#include <array>

#include "ops/gh/pull_requests.h"
#include "ops/git/operations.h"
#include "ops/git/queries.h"
#include "ops/git/rebase.h"
#include "py/arguments.h"
#include "py/boundary.h"
#include "py/functions.h"
#include "py/result_classes.h"
#include "py/values.h"

namespace vantorel::py {
namespace {

using ops::GitError;

// The Python value of a primitive's result, or its error raised.
template <class T>
PyObject* finish(std::expected<T, GitError> result) {
  if (!result) return raise_error(result.error().display());
  if constexpr (std::is_same_v<T, ops::BranchInfo> || std::is_same_v<T, ops::LandOutcome> ||
                std::is_same_v<T, ops::RebaseOutcome>)
    return wrap(std::move(*result));
  else
    return to_python(*result);
}

inline PyObject* finish(std::expected<void, GitError> result) {
  if (!result) return raise_error(result.error().display());
  Py_RETURN_NONE;
}

#define VR_BIND(name, required, ...)                                                      \
  static constexpr Parameters signature = parameters(name, required, {__VA_ARGS__});     \
  Arguments arguments(signature, args, nargs, kwnames)

PyObject* rebase(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  VR_BIND("py_git_rebase", 2, "worktree", "onto", "base_commit");
  const std::string worktree = arguments.path(0);
  const std::string onto = arguments.str(1);
  const std::optional<std::string> base_commit = arguments.optional_str(2);
  if (!arguments.ok()) return nullptr;
  return finish(ops::rebase(worktree, onto, base_commit));
}

PyObject* push(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  VR_BIND("py_git_push", 1, "worktree", "force_with_lease");
  const std::string worktree = arguments.path(0);
  const bool force = arguments.boolean(1, false);
  if (!arguments.ok()) return nullptr;
  return finish(ops::push(worktree, force ? ops::ForceWithLease::yes : ops::ForceWithLease::no));
}

PyObject* push_with_upstream(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  VR_BIND("py_git_push_with_upstream", 3, "worktree", "remote", "branch");
  const std::string worktree = arguments.path(0);
  const std::string remote = arguments.str(1);
  const std::string branch = arguments.str(2);
  if (!arguments.ok()) return nullptr;
  return finish(ops::push_with_upstream(worktree, remote, branch));
}

PyObject* create_branch(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  VR_BIND("py_git_create_branch", 2, "worktree", "name");
  const std::string worktree = arguments.path(0);
  const std::string name = arguments.str(1);
  if (!arguments.ok()) return nullptr;
  return finish(ops::create_branch(worktree, name));
}

PyObject* land(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  VR_BIND("py_git_land", 2, "worktree", "strategy", "main_branch");
  const std::string worktree = arguments.path(0);
  const std::string strategy = arguments.str(1);
  const std::string main_branch = arguments.str(2, "main");
  if (!arguments.ok()) return nullptr;
  ops::LandStrategy chosen;
  if (strategy == "squash" || strategy == "squash_merge")
    chosen = ops::LandStrategy::squash;
  else if (strategy == "local" || strategy == "local_merge")
    chosen = ops::LandStrategy::local_merge;
  else
    return raise_error("Invalid land strategy");
  return finish(ops::git_land(worktree, chosen, main_branch));
}

PyObject* get_default_branch(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  VR_BIND("py_git_get_default_branch", 1, "repo");
  const std::string repo = arguments.path(0);
  if (!arguments.ok()) return nullptr;
  return finish(ops::get_default_branch(repo));
}

PyObject* is_clean(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  VR_BIND("py_git_is_clean", 1, "repo");
  const std::string repo = arguments.path(0);
  if (!arguments.ok()) return nullptr;
  return finish(ops::is_clean(repo));
}

PyObject* stage_all(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  VR_BIND("py_git_stage_all", 1, "repo");
  const std::string repo = arguments.path(0);
  if (!arguments.ok()) return nullptr;
  return finish(ops::stage_all(repo));
}

PyObject* commit(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  VR_BIND("py_git_commit", 2, "repo", "message");
  const std::string repo = arguments.path(0);
  const std::string message = arguments.str(1);
  if (!arguments.ok()) return nullptr;
  return finish(ops::commit(repo, message));
}

PyObject* delete_remote_branch(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  VR_BIND("py_git_delete_remote_branch", 3, "repo", "remote", "branch");
  const std::string repo = arguments.path(0);
  const std::string remote = arguments.str(1);
  const std::string branch = arguments.str(2);
  if (!arguments.ok()) return nullptr;
  return finish(ops::delete_remote_branch(repo, remote, branch));
}

PyObject* delete_local_branch(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  VR_BIND("py_git_delete_local_branch", 2, "repo", "branch");
  const std::string repo = arguments.path(0);
  const std::string branch = arguments.str(1);
  if (!arguments.ok()) return nullptr;
  return finish(ops::delete_local_branch(repo, branch));
}

PyObject* pr_exists(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  VR_BIND("py_git_pr_exists", 1, "repo");
  const std::string repo = arguments.path(0);
  if (!arguments.ok()) return nullptr;
  return finish(ops::pr_exists(repo));
}

PyObject* pr_create_draft(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  VR_BIND("py_git_pr_create_draft", 1, "repo");
  const std::string repo = arguments.path(0);
  if (!arguments.ok()) return nullptr;
  return finish(ops::pr_create_draft(repo));
}

PyObject* pr_merge_squash_auto(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  VR_BIND("py_git_pr_merge_squash_auto", 1, "repo");
  const std::string repo = arguments.path(0);
  if (!arguments.ok()) return nullptr;
  return finish(ops::pr_merge_squash_auto(repo));
}

PyObject* sync_main(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  VR_BIND("py_git_sync_main", 1, "repo", "main_branch");
  const std::string repo = arguments.path(0);
  const std::string main_branch = arguments.str(1, "main");
  if (!arguments.ok()) return nullptr;
  return finish(ops::sync_main(repo, main_branch));
}

PyObject* worktree_remove(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  VR_BIND("py_git_worktree_remove", 2, "repo", "path");
  const std::string repo = arguments.path(0);
  const std::string path = arguments.path(1);
  if (!arguments.ok()) return nullptr;
  return finish(ops::worktree_remove(repo, path));
}

PyObject* worktree_move(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  VR_BIND("py_git_worktree_move", 3, "repo", "old_path", "new_path");
  const std::string repo = arguments.path(0);
  const std::string old_path = arguments.path(1);
  const std::string new_path = arguments.path(2);
  if (!arguments.ok()) return nullptr;
  return finish(ops::worktree_move(repo, old_path, new_path));
}

PyObject* worktree_add(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  VR_BIND("py_git_worktree_add", 4, "repo", "path", "branch", "start_point");
  const std::string repo = arguments.path(0);
  const std::string path = arguments.path(1);
  const std::string branch = arguments.str(2);
  const std::string start_point = arguments.str(3);
  if (!arguments.ok()) return nullptr;
  return finish(ops::worktree_add(repo, path, branch, start_point));
}

PyObject* rev_parse(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  VR_BIND("py_git_rev_parse", 2, "repo", "refspec");
  const std::string repo = arguments.path(0);
  const std::string refspec = arguments.str(1);
  if (!arguments.ok()) return nullptr;
  return finish(ops::rev_parse(repo, refspec));
}

std::array git_table{
    VR_FUNCTION("py_git_rebase", rebase, "py_git_rebase(worktree, onto, base_commit=None)"),
    VR_FUNCTION("py_git_push", push, "py_git_push(worktree, force_with_lease=False)"),
    VR_FUNCTION("py_git_push_with_upstream", push_with_upstream, "py_git_push_with_upstream(worktree, remote, branch)"),
    VR_FUNCTION("py_git_create_branch", create_branch, "py_git_create_branch(worktree, name)"),
    VR_FUNCTION("py_git_land", land, "py_git_land(worktree, strategy, main_branch=\"main\")"),
    VR_FUNCTION("py_git_get_default_branch", get_default_branch, "py_git_get_default_branch(repo)"),
    VR_FUNCTION("py_git_is_clean", is_clean, "py_git_is_clean(repo)"),
    VR_FUNCTION("py_git_stage_all", stage_all, "py_git_stage_all(repo)"),
    VR_FUNCTION("py_git_commit", commit, "py_git_commit(repo, message)"),
    VR_FUNCTION("py_git_delete_remote_branch", delete_remote_branch,
                "py_git_delete_remote_branch(repo, remote, branch)"),
    VR_FUNCTION("py_git_delete_local_branch", delete_local_branch, "py_git_delete_local_branch(repo, branch)"),
    VR_FUNCTION("py_git_pr_exists", pr_exists, "py_git_pr_exists(repo)"),
    VR_FUNCTION("py_git_pr_create_draft", pr_create_draft, "py_git_pr_create_draft(repo)"),
    VR_FUNCTION("py_git_pr_merge_squash_auto", pr_merge_squash_auto, "py_git_pr_merge_squash_auto(repo)"),
    VR_FUNCTION("py_git_sync_main", sync_main, "py_git_sync_main(repo, main_branch=\"main\")"),
    VR_FUNCTION("py_git_worktree_remove", worktree_remove, "py_git_worktree_remove(repo, path)"),
    VR_FUNCTION("py_git_worktree_move", worktree_move, "py_git_worktree_move(repo, old_path, new_path)"),
    VR_FUNCTION("py_git_worktree_add", worktree_add, "py_git_worktree_add(repo, path, branch, start_point)"),
    VR_FUNCTION("py_git_rev_parse", rev_parse, "py_git_rev_parse(repo, refspec)"),
};

}  // namespace

std::span<PyMethodDef> git_functions() { return git_table; }

}  // namespace vantorel::py
