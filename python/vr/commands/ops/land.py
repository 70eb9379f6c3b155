"""`vr ops land`: commit, rebase, clear scratch/, then merge through the pull request or
locally; says how it merged."""

from __future__ import annotations

from typing import Any

import click
import vantorel

from vr.commands.ops import ops_command, run_workflow, say, workflow_root
from vr.common import Failure, echo_json, json_option, repository_option

LAND_JSON = """JSON (--json): {"merged": bool, "how": "merged locally" | "merged" | "auto-merge enabled",
"strategy": "local" | "gh", "branch": str, "default_branch": str, "into": str, "url": str | null,
"origin_branch_kept": bool}. "merged" is true once the work is on the default branch; with
auto-merge enabled GitHub merges later, when the checks pass. "into" is the branch it merges
into: the default branch, or the parent a stacked branch's pull request is based on."""


@ops_command("land", epilog=LAND_JSON)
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
def land_command(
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
    root, config = workflow_root(directory)
    if local is None:
        # The core judges the configuration's land: how it merges, or why it cannot tell.
        land = config["land"]
        if land["refusal"]:
            raise Failure(land["refusal"])
        local = land["local"]
    report = run_workflow(
        "ops land", lambda: vantorel._land(root, strict, local, create_pr, worktree, not no_lint)
    )
    if as_json:
        merged = report["how"] != "auto-merge enabled" and report["into"] == report["default_branch"]
        echo_json({"merged": merged, "strategy": report["strategy"], **report})
        return
    say(land_summary(report))


def land_summary(report: dict[str, Any]) -> str:
    branch, default, url = report["branch"], report["default_branch"], report["url"]
    if report["how"] == "merged locally":
        summary = f"merged {branch} into {default} and pushed"
        if report["origin_branch_kept"]:
            summary += f"; origin/{branch} is kept (it moved while landing, or pull requests are based on it)"
        return summary
    into = report["into"]
    # A stacked branch's pull request merges into its parent, not the default branch.
    stacked = "" if into == default else f" (its pull request is based on {into}, not {default})"
    if report["how"] == "merged":
        return f"merged into {into}: {url}{stacked}"
    return f"auto-merge enabled: GitHub merges {url} into {into} when checks pass{stacked}"
