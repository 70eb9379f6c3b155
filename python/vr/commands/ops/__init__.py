"""`vr ops ...`: the workflows that carry work through commits, pull requests and merges.
Each subcommand lives in its own module, loaded when used; what they share is here."""

from __future__ import annotations

from collections.abc import Callable
from typing import Any, TypeVar

import click
import vantorel

from vr.common import Failure, Group, quiet, read_config, repository_root
from vr.progress import Progress

T = TypeVar("T")

# name -> (module, attribute, short help)
OPS_COMMANDS = {
    "abandon": ("vr.commands.ops.abandon", "abandon_command", "Throw a branch away: its pull request, worktree and branches."),
    "commit": ("vr.commands.ops.commit", "commit_command", "Commit the working tree with an agent-written message."),
    "land": ("vr.commands.ops.land", "land_command", "Land the branch: commit, rebase, clear scratch/, then merge."),
    "next": ("vr.commands.ops.next", "next_command", "Wrap up this branch and start the next one."),
    "pr": ("vr.commands.ops.pr", "pr_command", "Create the branch's pull request, or bring it up to date."),
    "rebase": ("vr.commands.ops.rebase", "rebase_command", "Rebase, with one agent try at conflicts."),
    "threads": ("vr.commands.ops.threads", "threads_command", "List the review threads of the branch's pull request."),
}  # fmt: skip


class OpsGroup(Group):
    table = OPS_COMMANDS


@click.group("ops", cls=OpsGroup, short_help="Workflows: commit, pr, land, next, abandon, rebase, threads.")
def ops_group() -> None:
    """Workflows: commit, pull request, land, next branch, abandon, rebase.

    Each lints, commits and talks to git and gh for you; agents write the commit messages
    and pull request texts. The configuration's `push`, `pr` and `land` keys set the
    defaults of commit and land. `threads` lists the pull request's review threads, and
    --reply on pr and commit --push answers them.
    """


def ops_command(name: str, **settings: Any) -> Callable[[Callable[..., Any]], click.Command]:
    """Declares `vr ops NAME`, with its short help from the table."""
    return ops_group.command(name, short_help=OPS_COMMANDS[name][2], **settings)


def workflow_root(directory: str) -> tuple[str, dict[str, Any]]:
    """The repository a workflow works in, and the core's report of the configuration there
    (after a warning for each of its problems, which the workflow reads too)."""
    root = repository_root(directory)
    return root, read_config(root)


def run_workflow(title: str, call: Callable[[], T]) -> T:
    with Progress(title, quiet=quiet()):
        return call()


def say(text: str) -> None:
    click.echo(text)


reply_option = click.option(
    "--reply",
    is_flag=True,
    help="Then post the replies recorded in scratch/review-replies.json to the pull request's review "
    "threads, resolving the fixed ones whose files changed.",
)


def post_replies(root: str, as_json: bool) -> dict[str, Any]:
    """Posts the recorded review replies and tells what became of each (unless `as_json`,
    whose caller prints the report); fails naming those that could not be posted."""
    report: dict[str, Any] = run_workflow("ops reply", lambda: vantorel._post_review_replies(root))
    failed = [reply for reply in report["replies"] if reply["error"]]
    if not as_json:
        if report["number"] == 0:
            say("no replies to post (scratch/review-replies.json is absent)")
        for reply in report["replies"]:
            if reply["posted"] and not reply["error"]:
                state = "resolved" if reply["resolved"] else "left open"
                say(f"replied to thread {reply['thread']} ({reply['status']}, {state})")
    if failed and not as_json:
        lines = "\n".join(f"  {reply['thread']}: {reply['error']}" for reply in failed)
        raise Failure(
            f"{len(failed)} of {len(report['replies'])} replies could not be posted; they stay in "
            f"scratch/review-replies.json for the next --reply:\n{lines}"
        )
    return report
