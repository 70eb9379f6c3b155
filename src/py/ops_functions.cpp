// Adapters of the `ops` module: the workflows.
#include <array>

#include "ops/workflows/commit.h"
#include "ops/workflows/land.h"
#include "ops/workflows/next_branch.h"
#include "ops/workflows/pull_request.h"
#include "ops/workflows/rebase_recovery.h"
#include "py/arguments.h"
#include "py/boundary.h"
#include "py/functions.h"
#include "py/result_classes.h"
#include "py/values.h"

namespace vantorel::py {
namespace {

using ops::OpsError;

PyObject* commit_workflow(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Parameters signature = parameters(
      "py_commit_workflow", 1,
      {"repo", "add", "lint", "push", "create_draft_pr", "task", "flow_parents", "message"});
  Arguments arguments(signature, args, nargs, kwnames);
  const std::string repo = arguments.path(0);
  ops::CommitOptions options;
  options.add = arguments.boolean(1, true);
  options.lint = arguments.boolean(2, true);
  options.push = arguments.boolean(3, false);
  options.create_draft_pr = arguments.boolean(4, true);
  options.task = arguments.str(5, "commit");
  options.flow_parents = arguments.str_list(6);
  options.message = arguments.optional_str(7);
  if (!arguments.ok()) return nullptr;

  auto committed = ops::commit_workflow(repo, options);
  if (!committed) return raise_error(committed.error().display());
  return to_python(*committed);
}

PyObject* create_or_update_pr(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Parameters signature = parameters("py_create_or_update_pr", 1, {"repo", "refresh", "lint"});
  Arguments arguments(signature, args, nargs, kwnames);
  const std::string repo = arguments.path(0);
  ops::PrOptions options;
  options.refresh = arguments.boolean(1, false);
  options.lint = arguments.boolean(2, true);
  if (!arguments.ok()) return nullptr;

  auto outcome = ops::create_or_update_pr(repo, options);
  if (!outcome) return raise_error(outcome.error().display());
  return wrap(std::move(*outcome));
}

PyObject* land(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Parameters signature =
      parameters("py_land", 1, {"repo", "strict", "local", "create_pr", "worktree", "lint"});
  Arguments arguments(signature, args, nargs, kwnames);
  const std::string repo = arguments.path(0);
  ops::LandOptions options;
  options.strict = arguments.boolean(1, false);
  options.local = arguments.boolean(2, false);
  options.create_pr = arguments.boolean(3, false);
  options.worktree = arguments.optional_path(4);
  options.lint = arguments.boolean(5, true);
  if (!arguments.ok()) return nullptr;

  auto landed = ops::land(repo, options);
  if (!landed) return raise_error(landed.error().display());
  return wrap(OpsLandResult{true});
}

PyObject* next_branch(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Parameters signature =
      parameters("py_next_branch", 1, {"repo", "block", "create_pr", "rebase", "wave_name"});
  Arguments arguments(signature, args, nargs, kwnames);
  const std::string repo = arguments.path(0);
  ops::NextOptions options;
  options.block = arguments.boolean(1, false);
  options.create_pr = arguments.boolean(2, false);
  options.rebase = arguments.boolean(3, true);
  options.wave_name = arguments.optional_str(4);
  if (!arguments.ok()) return nullptr;

  auto name = ops::next_branch(repo, options);
  if (!name) return raise_error(name.error().display());
  return wrap(NextResult{std::move(*name)});
}

PyObject* abandon_branch(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Parameters signature = parameters("py_abandon_branch", 1, {"repo", "branch", "force"});
  Arguments arguments(signature, args, nargs, kwnames);
  const std::string repo = arguments.path(0);
  ops::AbandonOptions options;
  options.branch = arguments.optional_str(1);
  options.force = arguments.boolean(2, false);
  if (!arguments.ok()) return nullptr;

  auto abandoned = ops::abandon_branch(repo, options);
  if (!abandoned) return raise_error(abandoned.error().display());
  Py_RETURN_NONE;
}

PyObject* rebase_with_recovery(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Parameters signature = parameters("py_rebase_with_recovery", 2, {"repo", "onto", "push"});
  Arguments arguments(signature, args, nargs, kwnames);
  const std::string repo = arguments.path(0);
  ops::RebaseRequest request{.onto = arguments.str(1)};
  request.push = arguments.boolean(2, true);
  if (!arguments.ok()) return nullptr;

  auto rebased = ops::rebase_with_recovery(repo, request);
  if (!rebased) return raise_error(rebased.error().display());
  return wrap(OpsRebaseResult{true});
}

std::array ops_table{
    VR_FUNCTION("py_commit_workflow", commit_workflow,
                "py_commit_workflow(repo, add=True, lint=True, push=False, create_draft_pr=True, task=\"commit\", "
                "flow_parents=None, message=None)"),
    VR_FUNCTION("py_create_or_update_pr", create_or_update_pr, "py_create_or_update_pr(repo, refresh=False, lint=True)"),
    VR_FUNCTION("py_land", land,
                "py_land(repo, strict=False, local=False, create_pr=False, worktree=None, lint=True)"),
    VR_FUNCTION("py_next_branch", next_branch,
                "py_next_branch(repo, block=False, create_pr=False, rebase=True, wave_name=None)"),
    VR_FUNCTION("py_rebase_with_recovery", rebase_with_recovery, "py_rebase_with_recovery(repo, onto, push=True)"),
    VR_FUNCTION("py_abandon_branch", abandon_branch, "py_abandon_branch(repo, branch=None, force=False)"),
};

}  // namespace

std::span<PyMethodDef> ops_functions() { return ops_table; }

}  // namespace vantorel::py
