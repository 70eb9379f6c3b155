// Adapters of the `ops` module: the workflows.
#include <array>

#include "ops/workflows/commit.h"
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
    VR_FUNCTION("py_rebase_with_recovery", rebase_with_recovery, "py_rebase_with_recovery(repo, onto, push=True)"),
};

}  // namespace

std::span<PyMethodDef> ops_functions() { return ops_table; }

}  // namespace vantorel::py
