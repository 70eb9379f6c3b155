"""`vr ops ...`: the workflows that carry work through commits, pull requests and merges."""

from __future__ import annotations

import sys
from collections.abc import Callable
from typing import Any, TypeVar

import click
import vantorel

from vr.common import Failure, echo_json, json_option, repository_option, repository_root
from vr.progress import Progress

T = TypeVar("T")


def run_workflow(ctx: click.Context, title: str, call: Callable[[], T]) -> T:
    with Progress(title, quiet=ctx.find_root().params.get("quiet", False)):
        return call()


def say(text: str) -> None:
    click.echo(text)


@click.group("ops", short_help="Workflows: commit, pr, land, next, abandon, rebase.")
def ops_group() -> None:
    """Workflows: commit, pull request, land, next branch, abandon, rebase.

    Each lints, commits and talks to git and gh for you; agents write the commit messages
    and pull request texts. The configuration's `push`, `pr` and `land` keys set the
    defaults of commit and land.
    """


COMMIT_JSON = """JSON (--json): {"committed": bool, "subject": str | null, "pushed": bool}."""


@ops_group.command("commit", epilog=COMMIT_JSON)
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
@click.pass_context
def commit_command(
    ctx: click.Context,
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
    root = repository_root(directory)
    values = vantorel._config_report(root)["values"]
    push = values["push"] if push is None else push
    pull_request = values["pr"] if pull_request is None else pull_request
    committed = run_workflow(
        ctx,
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


PR_JSON = """JSON (--json): {"url": str, "created": bool, "updated": bool}."""


@ops_group.command("pr", epilog=PR_JSON)
@repository_option
@click.option("--refresh", is_flag=True, help="Rewrite the title and body even when nothing changed.")
@click.option("--no-lint", is_flag=True, help="Skip the lint check and its agent fix.")
@json_option
@click.pass_context
def pr_command(ctx: click.Context, directory: str, refresh: bool, no_lint: bool, as_json: bool) -> None:
    """Create the branch's pull request, or bring the open one up to date.

    Syncs the default branch, commits and pushes pending work, rebases when behind, then
    has an agent write the title and body and marks the pull request ready for review.
    """
    root = repository_root(directory)
    result = run_workflow(
        ctx, "ops pr", lambda: vantorel.ops.py_create_or_update_pr(root, refresh, not no_lint)
    )
    if as_json:
        echo_json({"url": result.url, "created": result.created, "updated": result.updated})
        return
    what = "created" if result.created else "updated" if result.updated else "up to date"
    say(f"pull request {what}: {result.url}")


LAND_JSON = """JSON (--json): {"merged": bool, "how": "merged locally" | "merged" | "auto-merge enabled",
"strategy": "local" | "gh", "branch": str, "default_branch": str, "url": str | null,
"origin_branch_kept": bool}. "merged" is true once the work is on the default branch; with
auto-merge enabled GitHub merges later, when the checks pass."""


@ops_group.command("land", epilog=LAND_JSON)
@repository_option
@click.option("--strict", is_flag=True, help="Refuse uncommitted changes instead of committing them.")
@click.option(
    "--local/--gh",
    default=None,
    help="Merge locally, or through the pull request with squash auto-merge (default: the configuration's land).",
)
@click.option("--create-pr", is_flag=True, help="Create the pull request when none is open.")
@click.option(
    "--worktree",
    metavar="NAME",
    help="Land this worktree instead of the current one: its branch, or its folder's name.",
)
@click.option("--no-lint", is_flag=True, help="Skip the lint check and its agent fix.")
@json_option
@click.pass_context
def land_command(
    ctx: click.Context,
    directory: str,
    strict: bool,
    local: bool | None,
    create_pr: bool,
    worktree: str | None,
    no_lint: bool,
    as_json: bool,
) -> None:
    """Land the branch: commit, rebase, clear scratch/, then merge.

    Through the pull request, auto-merge is enabled and GitHub merges when checks pass;
    with --local the branch is merged into the default branch here and published.
    """
    root = repository_root(directory)
    if local is None:
        configured = vantorel._config_report(root)["values"]["land"]
        if configured not in ("gh", "local"):
            raise Failure(
                f"the configuration's land is {configured!r}; use gh or local (or pass --local/--gh)"
            )
        local = configured == "local"
    report = run_workflow(
        ctx,
        "ops land",
        lambda: vantorel._land(root, strict, local, create_pr, worktree, not no_lint),
    )
    if as_json:
        merged = report["how"] != "auto-merge enabled"
        echo_json({"merged": merged, "strategy": "local" if local else "gh", **report})
        return
    say(land_summary(report))


def land_summary(report: dict[str, Any]) -> str:
    branch, default, url = report["branch"], report["default_branch"], report["url"]
    if report["how"] == "merged locally":
        summary = f"merged {branch} into {default} and pushed"
        if report["origin_branch_kept"]:
            summary += f"; origin/{branch} is kept (it moved while landing, or pull requests are based on it)"
        return summary
    if report["how"] == "merged":
        return f"merged into {default}: {url}"
    return f"auto-merge enabled: GitHub merges {url} when checks pass"


NEXT_JSON = """JSON (--json): {"new_branch": str}."""


@ops_group.command("next", epilog=NEXT_JSON)
@repository_option
@click.option("--block", is_flag=True, help="Wait until the pull request is merged (up to 10 minutes).")
@click.option("--create-pr", is_flag=True, help="Create a pull request when the branch has none.")
@click.option("--no-rebase", is_flag=True, help="Do not rebase onto the default branch first.")
@click.option(
    "--wave", "wave_name", metavar="NAME", help="Describe the next branch (its name is built from this)."
)
@json_option
@click.pass_context
def next_command(
    ctx: click.Context,
    directory: str,
    block: bool,
    create_pr: bool,
    no_rebase: bool,
    wave_name: str | None,
    as_json: bool,
) -> None:
    """Wrap up this branch and start the next one.

    Commits and pushes, rebases, hands the pull request to auto-merge, then creates and
    pushes a new branch named by the configuration's branch_names schema.
    """
    root = repository_root(directory)
    result = run_workflow(
        ctx, "ops next", lambda: vantorel.ops.py_next_branch(root, block, create_pr, not no_rebase, wave_name)
    )
    if as_json:
        echo_json({"new_branch": result.new_branch})
        return
    say(f"new branch: {result.new_branch}")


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


@ops_group.command("abandon")
@repository_option
@click.argument("branch", required=False)
@click.option("--force", is_flag=True, help="Abandon even with uncommitted changes in its worktree.")
@click.option("-y", "--yes", is_flag=True, help="Do not ask for confirmation (needed without a terminal).")
@click.pass_context
def abandon_command(ctx: click.Context, directory: str, branch: str | None, force: bool, yes: bool) -> None:
    """Throw BRANCH away (default: the current branch).

    Closes its pull request, deletes it on origin, removes its worktree and deletes it
    locally. Asks first on a terminal; without one, --yes is required.
    """
    root = repository_root(directory)
    name = branch or vantorel._repository_facts(root)["branch"]
    if name is None:
        raise Failure("not on a branch; name the branch to abandon")
    confirm_abandon(name, yes)
    run_workflow(ctx, "ops abandon", lambda: vantorel.ops.py_abandon_branch(root, name, force))
    say(f"abandoned {name}")


REBASE_JSON = """JSON (--json): {"success": bool, "onto": str}."""


@ops_group.command("rebase", epilog=REBASE_JSON)
@repository_option
@click.argument("onto", required=False)
@click.option(
    "--push/--no-push", default=True, help="Push the branch after a successful rebase (default: push)."
)
@json_option
@click.pass_context
def rebase_command(ctx: click.Context, directory: str, onto: str | None, push: bool, as_json: bool) -> None:
    """Rebase onto ONTO (default: origin's default branch), with one agent try at conflicts."""
    root = repository_root(directory)
    target = onto or "origin/" + vantorel.engine.git.py_git_get_default_branch(root)
    result: Any = run_workflow(
        ctx, "ops rebase", lambda: vantorel.ops.py_rebase_with_recovery(root, target, push)
    )
    if as_json:
        echo_json({"success": result.success, "onto": target})
        return
    say(f"rebased onto {target}" + (" and pushed" if push else ""))
