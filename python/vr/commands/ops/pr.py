"""`vr ops pr`: create the branch's pull request, or bring the open one up to date."""

from __future__ import annotations

from typing import Any

import click
import vantorel

from vr.commands.ops import ops_command, post_replies, reply_option, run_workflow, say, workflow_root
from vr.common import echo_json, json_option, repository_option

PR_JSON = """JSON (--json): {"url": str, "created": bool, "updated": bool}, with --reply also
"replies": {"number": int, "replies": [{"thread": str, "status": str, "posted": bool,
"resolved": bool, "error": str | null}], "file_removed": bool}."""


@ops_command("pr", epilog=PR_JSON)
@repository_option
@click.option("--refresh", is_flag=True, help="Rewrite the title and body even when nothing changed.")
@click.option("--no-lint", is_flag=True, help="Skip the lint check and its agent fix.")
@reply_option
@json_option
def pr_command(directory: str, refresh: bool, no_lint: bool, reply: bool, as_json: bool) -> None:
    """Create the branch's pull request, or bring the open one up to date.

    Syncs the default branch, commits and pushes pending work, rebases when behind, then
    has an agent write the title and body and marks the pull request ready for review.
    With --reply, then answers the review threads as scratch/review-replies.json records.
    """
    root, _ = workflow_root(directory)
    result = run_workflow("ops pr", lambda: vantorel.ops.py_create_or_update_pr(root, refresh, not no_lint))
    report: dict[str, Any] = {"url": result.url, "created": result.created, "updated": result.updated}
    if not as_json:
        what = "created" if result.created else "updated" if result.updated else "up to date"
        say(f"pull request {what}: {result.url}")
    if reply:
        report["replies"] = post_replies(root, as_json)
    if as_json:
        echo_json(report)
        if any(entry["error"] for entry in report.get("replies", {}).get("replies", [])):
            raise SystemExit(1)
