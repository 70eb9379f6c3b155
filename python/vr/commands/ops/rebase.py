"""`vr ops rebase`: rebase, with one agent try at conflicts."""

from __future__ import annotations

import click
import vantorel

from vr.commands.ops import ops_command, run_workflow, say, workflow_root
from vr.common import echo_json, json_option, repository_option

REBASE_JSON = """JSON (--json): {"success": bool, "onto": str}."""


@ops_command("rebase", epilog=REBASE_JSON)
@repository_option
@click.argument("onto", required=False)
@click.option(
    "--push/--no-push", default=True, help="Push the branch after a successful rebase (default: push)."
)
@json_option
def rebase_command(directory: str, onto: str | None, push: bool, as_json: bool) -> None:
    """Rebase onto ONTO (default: origin's default branch), with one agent try at conflicts."""
    root, _ = workflow_root(directory)
    # Without ONTO, the core picks the target (origin's default branch) and says which.
    target = run_workflow("ops rebase", lambda: vantorel._rebase(root, onto or None, push))["onto"]
    if as_json:
        echo_json({"success": True, "onto": target})
        return
    say(f"rebased onto {target}" + (" and pushed" if push else ""))
