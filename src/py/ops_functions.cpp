// Adapters of the `ops` module: the workflows, with the converted arguments.
#include <array>

#include "ops/workflows/abandon.h"
#include "ops/workflows/commit.h"
#include "ops/workflows/land.h"
#include "ops/workflows/next_branch.h"
#include "ops/workflows/pull_request.h"
#include "ops/workflows/rebase_recovery.h"
#include "py/functions.h"
#include "py/result_classes.h"
#include "py/signature.h"

namespace vantorel::py {
namespace {

// Texts delivers flow_parents as a vector of strings, and OptionalText delivers message as a
// std::optional.
constexpr Signature commit_workflow_signature{
    "py_commit_workflow",   Path{"repo"},          Flag{"add", true},
    Flag{"lint", true},     Flag{"push", false},   Flag{"create_draft_pr", true},
    Text{"task", "commit"}, Texts{"flow_parents"}, OptionalText{"message"}};
// The strings and the vector are taken by value so that they can be moved into the options below.
PyObject* commit_workflow(const std::string& repo, bool add, bool lint, bool push, bool create_draft_pr,
                          std::string task, std::vector<std::string> flow_parents, std::optional<std::string> message) {
  // The designated initialisers must follow CommitOptions' declaration order, which is why they
  // are not in signature order.
  const ops::CommitOptions options{.task = std::move(task),
                                   .flow_parents = std::move(flow_parents),
                                   .message = std::move(message),
                                   .add = add,
                                   .lint = lint,
                                   .push = push,
                                   .create_draft_pr = create_draft_pr};
  return finish(ops::commit_workflow(repo, options));
}

constexpr Signature create_or_update_pr_signature{"py_create_or_update_pr", Path{"repo"}, Flag{"refresh", false},
                                                  Flag{"lint", true}};
PyObject* create_or_update_pr(const std::string& repo, bool refresh, bool lint) {
  // The two flags map field for field onto ops::PrOptions.
  return finish(ops::create_or_update_pr(repo, ops::PrOptions{.refresh = refresh, .lint = lint}));
}

constexpr Signature land_signature{"py_land",
                                   Path{"repo"},
                                   Flag{"strict", false},
                                   Flag{"local", false},
                                   Flag{"create_pr", false},
                                   OptionalPath{"worktree"},
                                   Flag{"lint", true}};
PyObject* land(const std::string& repo, bool strict, bool local, bool create_pr, std::optional<std::string> worktree,
               bool lint) {
  const ops::LandOptions options{
      .worktree = std::move(worktree), .strict = strict, .local = local, .create_pr = create_pr, .lint = lint};
  // Whatever ops::land returns on success is not inspected; only its error is used.
  auto landed = ops::land(repo, options);
  if (!landed) return raise_error(landed.error());
  // merged is true on every return from this line, because a failed land raises instead of
  // returning a result with false.
  return wrap(OpsLandResult{true});
}

constexpr Signature next_branch_signature{"py_next_branch",         Path{"repo"},         Flag{"block", false},
                                          Flag{"create_pr", false}, Flag{"rebase", true}, OptionalText{"wave_name"}};
PyObject* next_branch(const std::string& repo, bool block, bool create_pr, bool rebase,
                      std::optional<std::string> wave_name) {
  const ops::NextOptions options{
      .wave_name = std::move(wave_name), .block = block, .create_pr = create_pr, .rebase = rebase};
  // On success, the expected value holds the name of the new branch, which is moved into
  // NextResult.
  auto name = ops::next_branch(repo, options);
  if (!name) return raise_error(name.error());
  return wrap(NextResult{std::move(*name)});
}

constexpr Signature rebase_with_recovery_signature{"py_rebase_with_recovery", Path{"repo"}, Text{"onto"},
                                                   Flag{"push", true}};
// onto is taken by value so that it can be moved into the RebaseRequest.
PyObject* rebase_with_recovery(const std::string& repo, std::string onto, bool push) {
  auto rebased = ops::rebase_with_recovery(repo, ops::RebaseRequest{.onto = std::move(onto), .push = push});
  if (!rebased) return raise_error(rebased.error());
  // As in land, success always yields success=True, and failure raises the error text instead.
  return wrap(OpsRebaseResult{true});
}

constexpr Signature abandon_branch_signature{"py_abandon_branch", Path{"repo"}, OptionalText{"branch"},
                                             Flag{"force", false}};
PyObject* abandon_branch(const std::string& repo, std::optional<std::string> branch, bool force) {
  // This adapter returns through finish, like the git adapters, rather than wrapping a result
  // record.
  return finish(ops::abandon_branch(repo, ops::AbandonOptions{.branch = std::move(branch), .force = force}));
}

// This order is the registration order, so it is also the order of the ops module's __all__.
std::array ops_table{
    VR_FUNCTION(commit_workflow_signature, commit_workflow),
    VR_FUNCTION(create_or_update_pr_signature, create_or_update_pr),
    VR_FUNCTION(land_signature, land),
    VR_FUNCTION(next_branch_signature, next_branch),
    VR_FUNCTION(rebase_with_recovery_signature, rebase_with_recovery),
    VR_FUNCTION(abandon_branch_signature, abandon_branch),
};

}  // namespace

// The span views the static table, whose entries must outlive the functions made from them.
std::span<PyMethodDef> ops_functions() { return ops_table; }

}  // namespace vantorel::py
