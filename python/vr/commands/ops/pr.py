"""`vr ops pr`: create the branch's pull request, or bring the open one up to date."""

from __future__ import annotations

import click
import vantorel

from vr.commands.ops import ops_command, run_workflow, say, workflow_root
from vr.common import echo_json, json_option, repository_option

PR_JSON = """JSON (--json): {"url": str, "created": bool, "updated": bool}."""


@ops_command("pr", epilog=PR_JSON)
@repository_option
@click.option("--refresh", is_flag=True, help="Rewrite the title and body even when nothing changed.")
@click.option("--no-lint", is_flag=True, help="Skip the lint check and its agent fix.")
@json_option
def pr_command(directory: str, refresh: bool, no_lint: bool, as_json: bool) -> None:
    """Create the branch's pull request, or bring the open one up to date.

    Syncs the default branch, commits and pushes pending work, rebases when behind, then
    has an agent write the title and body and marks the pull request ready for review.
    """
    root, _ = workflow_root(directory)
    result = run_workflow("ops pr", lambda: vantorel.ops.py_create_or_update_pr(root, refresh, not no_lint))
    if as_json:
        echo_json({"url": result.url, "created": result.created, "updated": result.updated})
        return
    what = "created" if result.created else "updated" if result.updated else "up to date"
    say(f"pull request {what}: {result.url}")
