"""The module surface as callers see it: names, orders and text signatures."""

ENGINE_ALL = [
    "PyLaunchResult",
    "PyPromptComponents",
    "PyRebaseResult",
    "PyBranchInfo",
    "PyLandResult",
    "py_count_tokens",
    "py_parse_model",
    "py_gather_context",
    "py_launch_agent",
    "run_step",
    "git",
]

GIT_ALL = [
    "py_git_rebase",
    "py_git_push",
    "py_git_push_with_upstream",
    "py_git_create_branch",
    "py_git_land",
    "py_git_get_default_branch",
    "py_git_is_clean",
    "py_git_stage_all",
    "py_git_commit",
    "py_git_delete_remote_branch",
    "py_git_delete_local_branch",
    "py_git_pr_exists",
    "py_git_pr_create_draft",
    "py_git_pr_merge_squash_auto",
    "py_git_sync_main",
    "py_git_worktree_remove",
    "py_git_worktree_move",
    "py_git_worktree_add",
    "py_git_rev_parse",
]

OPS_ALL = [
    "PyPrResult",
    "PyLandResult",
    "PyNextResult",
    "PyRebaseResult",
    "py_commit_workflow",
    "py_create_or_update_pr",
    "py_land",
    "py_next_branch",
    "py_rebase_with_recovery",
    "py_abandon_branch",
]

SIGNATURES = {
    "py_count_tokens": "(text)",
    "py_parse_model": "(model)",
    "py_gather_context": "(repo_root, step=None, directions=None, run_mode=None, vrdocs=True, "
    "diff_files=True, diff=False, clipboard=False, area=None, wave=None)",
    "py_launch_agent": "(model, prompt, auto=True, stream=False, skip_permissions=False, "
    "model_variant=None, chrome=False, cwd=None)",
    "run_step": "(step, repo_root=None, directions=None, auto=True, clipboard=False, model=None)",
    "py_git_rebase": "(worktree, onto, base_commit=None)",
    "py_git_push": "(worktree, force_with_lease=False)",
    "py_git_push_with_upstream": "(worktree, remote, branch)",
    "py_git_create_branch": "(worktree, name)",
    "py_git_land": '(worktree, strategy, main_branch="main")',
    "py_git_get_default_branch": "(repo)",
    "py_git_is_clean": "(repo)",
    "py_git_stage_all": "(repo)",
    "py_git_commit": "(repo, message)",
    "py_git_delete_remote_branch": "(repo, remote, branch)",
    "py_git_delete_local_branch": "(repo, branch)",
    "py_git_pr_exists": "(repo)",
    "py_git_pr_create_draft": "(repo)",
    "py_git_pr_merge_squash_auto": "(repo)",
    "py_git_sync_main": '(repo, main_branch="main")',
    "py_git_worktree_remove": "(repo, path)",
    "py_git_worktree_move": "(repo, old_path, new_path)",
    "py_git_worktree_add": "(repo, path, branch, start_point)",
    "py_git_rev_parse": "(repo, refspec)",
    "py_commit_workflow": '(repo, add=True, lint=True, push=False, create_draft_pr=True, task="commit", '
    "flow_parents=None, message=None)",
    "py_create_or_update_pr": "(repo, refresh=False, lint=True)",
    "py_land": "(repo, strict=False, local=False, create_pr=False, worktree=None, lint=True)",
    "py_next_branch": "(repo, block=False, create_pr=False, rebase=True, wave_name=None)",
    "py_rebase_with_recovery": "(repo, onto, push=True)",
    "py_abandon_branch": "(repo, branch=None, force=False)",
}

# Result classes and their attributes, in declaration order.
CLASS_ATTRIBUTES = {
    ("engine", "PyLaunchResult"): ["exit_code", "stdout", "stderr"],
    ("engine", "PyRebaseResult"): ["success", "conflicts", "new_head"],
    ("engine", "PyBranchInfo"): ["old_branch", "old_head", "new_branch"],
    ("engine", "PyLandResult"): ["merged_commit", "branch_deleted"],
    ("ops", "PyPrResult"): ["url", "created", "updated"],
    ("ops", "PyLandResult"): ["merged"],
    ("ops", "PyNextResult"): ["new_branch"],
    ("ops", "PyRebaseResult"): ["success"],
}


def python_twin(name, signature):
    """A function defined in Python with the same name and signature, to compare the
    interpreter's own argument errors with the module's."""
    namespace = {}
    exec(f"def {name}{signature}:\n    return None\n", namespace)
    return namespace[name]
