"""`vr ops commit`: lint, then commit with an agent-written message."""

from __future__ import annotations

import click
import vantorel

from vr.commands.ops import ops_command, run_workflow, say, workflow_root
from vr.common import echo_json, json_option, repository_option

COMMIT_JSON = """JSON (--json): {"committed": bool, "subject": str | null, "pushed": bool}."""


@ops_command("commit", epilog=COMMIT_JSON)
@repository_option
@click.option("-m", "--message", help="Use this commit message instead of one an agent writes.")
@click.option("--push/--no-push", default=None, help="Push afterwards (default: the configuration's push).")
@click.option(
    "--pr/--no-pr",
    "pull_request",
    default=None,
    help="After pushing, open a draft pull request when there is none (default: the configuration's pr).",
)
@click.option("--no-lint", is_flag=True, help="Skip the lint check and its agent fix.")
@click.option("--staged", is_flag=True, help="Commit only what is staged (default: stage every change).")
@json_option
def commit_command(
    directory: str,
    message: str | None,
    push: bool | None,
    pull_request: bool | None,
    no_lint: bool,
    staged: bool,
    as_json: bool,
) -> None:
    """Commit the working tree with an agent-written message.

    Lints first (an agent gets one try at fixing failures), stages every change unless
    --staged, and commits as "vr commit: <title>".
    """
    root, values = workflow_root(directory)
    push = values["push"] if push is None else push
    pull_request = values["pr"] if pull_request is None else pull_request
    committed = run_workflow(
        "ops commit",
        lambda: vantorel.ops.py_commit_workflow(
            root, add=not staged, lint=not no_lint, push=push, create_draft_pr=pull_request, message=message
        ),
    )
    subject = vantorel._repository_facts(root)["head_subject"] if committed else None
    if as_json:
        echo_json({"committed": committed, "subject": subject, "pushed": push})
        return
    say(f"committed: {subject}" if committed else "nothing to commit")
    if push:
        say("pushed" + (", draft pull request ensured" if pull_request else ""))
