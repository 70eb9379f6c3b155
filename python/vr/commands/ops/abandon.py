"""`vr ops abandon`: close a branch's pull request and delete it everywhere, after asking."""

from __future__ import annotations

import sys

import click
import vantorel

from vr.commands.ops import ops_command, run_workflow, say, workflow_root
from vr.common import Failure, repository_option


def confirm_abandon(branch: str, yes: bool) -> None:
    if yes:
        return
    if not sys.stdin.isatty():
        raise Failure(f"refusing to abandon {branch} without confirmation: no terminal to ask; pass --yes")
    question = (
        f"Abandon {branch}? This closes its pull request, deletes it on origin, removes its worktree "
        "and deletes the local branch."
    )
    if not click.confirm(question, default=False, err=True):
        raise Failure("not abandoned")


@ops_command("abandon")
@repository_option
@click.argument("branch", required=False)
@click.option("--force", is_flag=True, help="Abandon even with uncommitted changes in its worktree.")
@click.option("-y", "--yes", is_flag=True, help="Do not ask for confirmation (needed without a terminal).")
def abandon_command(directory: str, branch: str | None, force: bool, yes: bool) -> None:
    """Throw BRANCH away (default: the current branch).

    Closes its pull request, deletes it on origin, removes its worktree and deletes it
    locally. Asks first on a terminal; without one, --yes is required.
    """
    # An empty name is a mistake (an unset shell variable), never "the current branch".
    if branch is not None and not branch.strip():
        raise click.BadParameter(
            "is empty: name the branch, or leave it out for the current one", param_hint="'BRANCH'"
        )
    root, _ = workflow_root(directory)
    name = branch if branch is not None else vantorel._repository_facts(root)["branch"]
    if name is None:
        raise Failure("not on a branch; name the branch to abandon")
    confirm_abandon(name, yes)
    run_workflow("ops abandon", lambda: vantorel.ops.py_abandon_branch(root, name, force))
    say(f"abandoned {name}")
