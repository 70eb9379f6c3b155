"""`vr ops commit`: lint, then commit with an agent-written message."""

from __future__ import annotations

from typing import Any

import click
import vantorel

from vr.commands.ops import ops_command, post_replies, reply_option, run_workflow, say, workflow_root
from vr.common import Failure, echo_json, json_option, repository_option
from vr.editor import edit_message

COMMIT_JSON = """JSON (--json): {"committed": bool, "subject": str | null, "pushed": bool}, with --reply
also "replies" as `vr ops pr --reply` gives them."""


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
@click.option(
    "-e", "--edit", is_flag=True, help="Open the agent's draft in your editor (as git commit does) first."
)
@click.option(
    "--again",
    "hint",
    metavar="HINT",
    help='Ask the agent for another draft, with what to change ("shorter", "mention the API change").',
)
@reply_option
@json_option
def commit_command(
    directory: str,
    message: str | None,
    push: bool | None,
    pull_request: bool | None,
    no_lint: bool,
    staged: bool,
    edit: bool,
    hint: str | None,
    reply: bool,
    as_json: bool,
) -> None:
    """Commit the working tree with an agent-written message.

    Lints first (an agent gets one try at fixing failures), stages every change unless
    --staged, and commits as "vr commit: <title>". With --edit the draft opens in your
    editor first (an emptied message commits nothing); --again "HINT" asks for another
    draft, told what to change.
    """
    if message is not None and (edit or hint is not None):
        raise click.UsageError("-m gives the message: --edit and --again are for the agent's draft.")
    if hint is not None and not hint.strip():
        raise click.BadParameter("is empty: say what to change in the draft", param_hint="'--again'")
    root, config = workflow_root(directory)
    push = config["values"]["push"] if push is None else push
    pull_request = config["values"]["pr"] if pull_request is None else pull_request
    if reply and not push:
        raise click.UsageError("--reply answers the review once the commits are pushed: add --push.")
    add, lint = not staged, not no_lint
    if edit or hint is not None:
        committed = commit_from_draft(root, add, lint, hint, edit, push, pull_request, as_json)
        if committed is None:
            return
    else:
        committed = run_workflow(
            "ops commit",
            lambda: vantorel.ops.py_commit_workflow(
                root, add=add, lint=lint, push=push, create_draft_pr=pull_request, message=message
            ),
        )
    subject = vantorel._repository_facts(root)["head_subject"] if committed else None
    report: dict[str, Any] = {"committed": committed, "subject": subject, "pushed": push}
    if not as_json:
        say(f"committed: {subject}" if committed else "nothing to commit")
        if push:
            say("pushed" + (", draft pull request ensured" if pull_request else ""))
    if reply:
        report["replies"] = post_replies(root, as_json)
    if as_json:
        echo_json(report)
        if any(entry["error"] for entry in report.get("replies", {}).get("replies", [])):
            raise SystemExit(1)


def commit_from_draft(
    root: str,
    add: bool,
    lint: bool,
    hint: str | None,
    edit: bool,
    push: bool,
    pull_request: bool,
    as_json: bool,
) -> bool | None:
    """The agent's draft, edited or asked again for, committed with exactly what it was
    written for; None when there was nothing to commit (said already). Until the commit is
    made, the index stays as the user had it: an emptied message or a failed editor leaves it
    untouched, as git's own aborted commit does."""
    draft = run_workflow(
        "ops commit (draft)", lambda: vantorel._draft_commit_message(root, add=add, lint=lint, hint=hint)
    )
    if draft is None:
        if as_json:
            echo_json({"committed": False, "subject": None, "pushed": False})
        else:
            say("nothing to commit")
        return None
    try:
        message = edit_message(root, draft) if edit else draft
        if not message:
            raise Failure('empty message; nothing committed (ask for another draft with --again "HINT")')
        return run_workflow(
            "ops commit",
            lambda: vantorel._commit_draft(root, message, push=push, create_draft_pr=pull_request),
        )
    finally:
        vantorel._discard_draft(root)
