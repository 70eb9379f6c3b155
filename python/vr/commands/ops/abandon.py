"""`vr ops abandon`: close a branch's pull request and delete it everywhere, after asking."""

from __future__ import annotations

import sys
from typing import Any

import click
import vantorel

from vr.commands.ops import ops_command, run_workflow, say, workflow_root
from vr.common import Failure, repository_option


def what_it_does(plan: dict[str, Any]) -> str:
    """The abandon of `plan`, in the order it happens, saying only what applies."""
    branch, steps = plan["branch"], []
    if plan["main_checkout"]:
        steps.append(f"switches the main checkout to {plan['default_branch']}")
    pull_requests = plan["pull_requests"]
    if pull_requests:
        numbers = ", ".join(f"#{number}" for number in pull_requests)
        steps.append(f"closes its pull request{'s' if len(pull_requests) > 1 else ''} {numbers}")
    if plan["pushed"]:
        steps.append(f"deletes {plan['remote']}/{branch}")
    if plan["worktree"]:
        steps.append(f"removes its worktree {plan['worktree']}")
    steps.append("deletes the local branch")
    said = ", ".join(steps[:-1]) + (" and " if len(steps) > 1 else "") + steps[-1]
    if pull_requests is None:
        said += " (gh could not tell about pull requests: any it has stay open)"
    return said[0].upper() + said[1:] + "."


def confirm_abandon(root: str, branch: str, force: bool) -> None:
    if not sys.stdin.isatty():
        raise Failure(f"refusing to abandon {branch} without confirmation: no terminal to ask; pass --yes")
    # Refused as the abandon would be, before asking; then the question says what it does.
    plan = run_workflow("ops abandon (check)", lambda: vantorel._abandon_plan(root, branch, force))
    if not click.confirm(f"Abandon {branch}? {what_it_does(plan)}", default=False, err=True):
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
    if not yes:
        confirm_abandon(root, name, force)
    run_workflow("ops abandon", lambda: vantorel.ops.py_abandon_branch(root, name, force))
    say(f"abandoned {name}")
