"""`vr ops threads`: the review threads of the branch's pull request, as a table."""

from __future__ import annotations

import click
import vantorel

from vr.commands.ops import ops_command, run_workflow, workflow_root
from vr.common import echo_json, json_option, repository_option
from vr.tables import print_table

THREADS_JSON = """JSON (--json): {"number": int, "threads": [{"id": str, "path": str, "line": int | null,
"author": str | null, "state": "open" | "resolved", "outdated": bool, "first_line": str,
"comments": int}]}."""


@ops_command("threads", epilog=THREADS_JSON)
@repository_option
@click.option(
    "--pr", "pr", type=click.IntRange(min=1), metavar="NUMBER", help="Another pull request, by number."
)
@json_option
def threads_command(directory: str, pr: int | None, as_json: bool) -> None:
    """List the review threads of the branch's open pull request (or --pr NUMBER).

    Each thread's id is the one the review section of a step's prompt gives it and
    scratch/review-replies.json names; the author is the first comment's.
    """
    root, _ = workflow_root(directory)
    report = run_workflow(
        "ops threads", lambda: vantorel._review_threads(root, None if pr is None else str(pr))
    )
    if as_json:
        echo_json(report)
        return
    rows = [
        [
            thread["id"],
            f"{thread['path']}:{thread['line']}" if thread["line"] is not None else thread["path"],
            thread["author"] or "",
            thread["state"] + (", outdated" if thread["outdated"] else ""),
            thread["first_line"],
        ]
        for thread in report["threads"]
    ]
    open_threads = sum(1 for thread in report["threads"] if thread["state"] == "open")
    print_table(
        f"Review threads of pull request #{report['number']}",
        ["ID", "FILE:LINE", "AUTHOR", "STATE", "FIRST LINE"],
        rows,
        f"{open_threads} open of {len(rows)}",
        cut=("FIRST LINE",),
    )
