"""`vr ops rebase`: rebase, with one agent try at conflicts."""

from __future__ import annotations

import click
import vantorel

from vr.commands.ops import ops_command, run_workflow, say, workflow_root
from vr.common import echo_json, json_option, repository_option

REBASE_JSON = """JSON (--json): {"success": bool, "onto": str, "pushed": bool, "conflicts": [str],
"resolved_by_agent": bool, "resolution": str | null}. "conflicts": the files the rebase stopped
on, which the agent resolved; "resolution": the diff stat of what the branch now changes in
them on top of ONTO."""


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
    rebased = run_workflow("ops rebase", lambda: vantorel._rebase(root, onto or None, push))
    conflicts = rebased["conflicts"]
    if as_json:
        echo_json(
            {
                "success": True,
                "onto": rebased["onto"],
                "pushed": push,
                "conflicts": conflicts,
                "resolved_by_agent": bool(conflicts),
                "resolution": rebased["resolution"],
            }
        )
        return
    done = f"rebased onto {rebased['onto']}" + (" and pushed" if push else "")
    if conflicts:
        # Worth a look before it is merged: the agent decided what both sides meant.
        done += f"; the agent resolved the conflicts in {', '.join(conflicts)}:\n{rebased['resolution']}"
    say(done)
