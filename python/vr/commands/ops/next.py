"""`vr ops next`: wrap up this branch and start the next one."""

from __future__ import annotations

import click
import vantorel

from vr.commands.ops import ops_command, run_workflow, say, workflow_root
from vr.common import echo_json, json_option, repository_option

NEXT_JSON = """JSON (--json): {"new_branch": str}."""


@ops_command("next", epilog=NEXT_JSON)
@repository_option
@click.option("--block", is_flag=True, help="Wait until the pull request is merged (up to 10 minutes).")
@click.option("--create-pr", is_flag=True, help="Create a pull request when the branch has none.")
@click.option("--no-rebase", is_flag=True, help="Do not rebase onto the default branch first.")
@click.option(
    "--wave", "wave_name", metavar="NAME", help="Describe the next branch (its name is built from this)."
)
@json_option
def next_command(
    directory: str, block: bool, create_pr: bool, no_rebase: bool, wave_name: str | None, as_json: bool
) -> None:
    """Wrap up this branch and start the next one.

    Commits and pushes, rebases, hands the pull request to auto-merge, then creates and
    pushes a new branch named by the configuration's branch_names schema.
    """
    root, _ = workflow_root(directory)
    result = run_workflow(
        "ops next", lambda: vantorel.ops.py_next_branch(root, block, create_pr, not no_rebase, wave_name)
    )
    if as_json:
        echo_json({"new_branch": result.new_branch})
        return
    say(f"new branch: {result.new_branch}")
