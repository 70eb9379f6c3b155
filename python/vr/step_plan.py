"""The plan of a step run, as `vr STEP` and `vr prompt STEP` both make it: their switches,
the request checked before anything runs, the core's plan of it (`_step_plan`), what its
prompt left out, and the table of its prompt's sections."""

from __future__ import annotations

import os
import select
import shutil
import sys
from typing import Any

import click
import vantorel

from vr.common import (
    Failure,
    check_model,
    closest,
    count_tokens,
    either,
    json_option,
    number,
    quiet,
    read_config,
    repository_option,
    repository_root,
)
from vr.lookup import by_name, complete_names
from vr.progress import Progress
from vr.tables import print_table

# Sections counted against each budget of the configuration's `budgets`: the working
# changes share the diff's.
BUDGET_KINDS = {
    "docs": ("document",),
    "area": ("area",),
    "diff": ("diff", "working changes"),
    "review": ("review",),
}

KIND_LABELS = {
    "usage": "usage document",
    "document": "document",
    "summary": "summary",
    "area": "area document",
    "direction": "direction",
    "step": "step",
    "diff": "diff",
    "working changes": "working changes",
    "review": "review",
    "file": "file",
    "clipboard": "clipboard",
    "standard input": "standard input",
    "framing": "framing",
}


def piped_input(wanted: bool | None) -> str | None:
    """What standard input holds, for the prompt: read when it is not a terminal (or when
    --stdin asks), never with --no-stdin. At most the core's limit and one byte more is
    read, so that an endless stream is not waited for and the prompt can say it was cut.
    A stream that is slow to come is said to be awaited."""
    stream = sys.stdin
    if wanted is False or stream is None or (wanted is None and stream.isatty()):
        return None
    try:
        waiting = not select.select([stream], [], [], 1.0)[0]
    except (OSError, ValueError):  # no descriptor to wait on (a test's stream): read it
        waiting = False
    if waiting and not quiet():
        click.echo("vr: reading standard input until it ends (--no-stdin leaves it out)", err=True)
    try:
        data = stream.buffer.read(vantorel._standard_input_limit() + 1)
    except OSError:
        return None  # closed (vr <&-)
    return data.decode("utf-8", errors="replace") or None


class StepRequest:
    """A step with its switches, checked before anything runs: the step and the
    directions exist, the clipboard can be read; then standard input is read. `commands` are
    the names also suggested for an unknown step (`vr confg`). What the run sends (its mode,
    switches and prompt) is the core's to decide: `plan` asks it."""

    def __init__(
        self,
        step: str,
        directory: str,
        directions: tuple[str, ...],
        interactive: bool | None,
        clipboard: bool,
        commands: list[str] | None = None,
        stdin: bool | None = False,
    ) -> None:
        for name in (step, *directions):
            if "/" in name or name in (".", ".."):
                raise click.UsageError(
                    f"{name!r} is a path; steps and directions are named (see 'vr steps')."
                )
        # Names first: a mistyped name is told apart from a missing repository.
        try:
            found: str | None = repository_root(directory)
        except Failure:
            found = None  # said once the names are checked
        lookup_root = found or os.path.abspath(directory)
        steps = by_name(vantorel._list_steps(lookup_root))
        if step not in steps:
            if commands:
                # Told as an error of `vr`, not of `vr run`: a command may have been meant.
                raise click.UsageError(
                    f"No such command or step {step!r}.{closest(step, [*steps, *commands])} "
                    "See 'vr help' and 'vr steps'.",
                    ctx=click.get_current_context().find_root(),
                )
            raise click.UsageError(f"No such step {step!r}.{closest(step, steps)} See 'vr steps'.")
        known = by_name(vantorel._list_directions(lookup_root))
        for direction in directions:
            if direction not in known:
                raise click.UsageError(
                    f"No such direction {direction!r}.{closest(direction, known)} See 'vr directions'."
                )
        tools = vantorel._clipboard_programs()
        if clipboard and not any(shutil.which(tool) for tool in tools):
            raise Failure(
                f"--clipboard needs {either(tools)} to read the clipboard, and none is on PATH; "
                "install one (apt-get install xclip, or wl-clipboard on Wayland) or leave out --clipboard"
            )
        self.root = found or repository_root(directory)  # outside a repository: fails saying so
        self.config = read_config(self.root)
        self.step = step
        self.directions = list(directions) or None
        self.mode = None if interactive is None else ("interactive" if interactive else "auto")
        self.clipboard = clipboard
        self.stdin = piped_input(stdin)

    def plan(
        self,
        model: str | None,
        working_changes: bool | None,
        review: bool | None = None,
        pr: int | None = None,
        live: bool = False,
        **context: Any,
    ) -> Any:
        """The core's plan of the run: mode, model, prompt and the command that starts;
        `live`: a headless run streams its events, for the live view. What the core warns
        about meanwhile (a folder named like a step file) is shown."""
        with Progress("", quiet=True):
            return vantorel._step_plan(
                self.step,
                self.root,
                self.directions,
                self.mode,
                self.clipboard,
                model,
                working_changes,
                live=live,
                stdin=self.stdin,
                review=review,
                pr=None if pr is None else str(pr),
                **context,
            )


def context_switch(name: str, help_text: str) -> Any:
    """--NAME/--no-NAME; unset (None) leaves it to the step and the configuration."""
    return click.option(f"--{name}/--no-{name}", name.replace("-", "_"), default=None, help=help_text)


def step_options(function: Any) -> Any:
    """The switches of `vr STEP`, which `vr prompt STEP` takes too."""
    for option in reversed(
        [
            click.argument("step", shell_complete=complete_names("step")),
            click.option(
                "-d",
                "--direction",
                "directions",
                multiple=True,
                metavar="NAME",
                shell_complete=complete_names("direction"),
                help="Add a direction (a perspective such as designer or craft); repeatable.",
            ),
            click.option(
                "-i/-a",
                "--interactive/--auto",
                "interactive",
                default=None,
                help="Run in the terminal as a conversation, or headless. Default: interactive for "
                "steps in the configuration's `interactive` list and steps marked interactive, else auto.",
            ),
            click.option(
                "-c", "--clipboard", is_flag=True, help="Include the clipboard's text in the prompt."
            ),
            context_switch(
                "stdin",
                "Include what standard input holds (pytest | vr debug). Default: when it is not a terminal.",
            ),
            context_switch(
                "working-changes",
                "Include the uncommitted changes (staged, unstaged and new files) in the prompt. "
                "Default: the step's front matter (working_changes: true); review and gate have it.",
            ),
            context_switch(
                "review",
                "Include the open pull request's review threads and comments (read with gh). "
                "Default: the step's front matter (review: true); iterate has it.",
            ),
            click.option(
                "--pr",
                "pr",
                type=click.IntRange(min=1),
                metavar="NUMBER",
                help="Read the review of this pull request instead of the branch's open one (implies --review).",
            ),
            click.option(
                "--model",
                callback=lambda ctx, param, value: value if value is None else check_model(value),
                metavar="MODEL",
                help="Agent and model, such as claude:opus, codex or gemini "
                "(default: the configuration's agent_model).",
            ),
            repository_option,
            json_option,
        ]
    ):
        function = option(function)
    return function


def tell_left_out(plan: Any) -> None:
    """What the prompt left out and why (the configuration's budgets, a branch diff
    without a base to compare with, the rest of a long standard input), and the one
    document that takes most of it, on stderr."""
    for note in vantorel._left_out(vantorel._plan_components(plan)):
        click.echo(f"vr: left out {note}", err=True)
    if plan.dominant_document:
        click.echo(f"vr: {plan.dominant_document}", err=True)


def budget_report(sections: list[tuple[str, str, int, str]], limits: dict[str, int]) -> dict[str, Any]:
    report = {}
    for budget, kinds in BUDGET_KINDS.items():
        if limits[budget] > 0:
            tokens = sum(section[2] for section in sections if section[0] in kinds)
            report[budget] = {"limit": limits[budget], "tokens": tokens, "over": tokens > limits[budget]}
    return report


def over_budget(kind: str, budgets: dict[str, Any]) -> bool:
    return any(
        budgets.get(budget, {}).get("over", False) for budget, kinds in BUDGET_KINDS.items() if kind in kinds
    )


def section_report(plan: Any, limits: dict[str, int]) -> tuple[list[dict[str, Any]], int, dict[str, Any]]:
    """The rows of a plan's prompt sections, its total (the prompt as printed, so the
    framing between the sections is a row too) and its budgets."""
    parts = vantorel._prompt_sections(vantorel._plan_components(plan))
    total = count_tokens(plan.prompt)
    framing = total - sum(section[2] for section in parts)
    budgets = budget_report(parts, limits)
    rows = [
        {
            "kind": kind,
            "name": name,
            "detail": detail,
            "tokens": tokens,
            "share": tokens / total if total else 0.0,
            "over_budget": over_budget(kind, budgets),
        }
        for kind, name, tokens, detail in [*parts, ("framing", "", framing, "between sections")]
    ]
    return rows, total, budgets


def print_sections(
    step: str, rows: list[dict[str, Any]], total: int, budgets: dict[str, Any], plan: Any, err: bool = False
) -> None:
    body = []
    for row in rows:
        name = row["name"] or row["detail"]
        if row["kind"] == "direction" and row["detail"].startswith("builtin:"):
            name = f"{row['name']} (built-in)"
        flag = "over budget" if row["over_budget"] else ""
        body.append([KIND_LABELS[row["kind"]], name, number(row["tokens"]), f"{row['share']:.1%}", flag])
    notes = [
        f"{budget} budget: {number(report['tokens'])} of {number(report['limit'])} tokens"
        + (" — OVER" if report["over"] else "")
        for budget, report in budgets.items()
    ]
    window = f"{plan.model}'s context window: {number(plan.context_window)} tokens" + (
        " — OVER" if total > plan.context_window else ""
    )
    footer = "\n".join(
        [f"total: {number(total)} tokens (cl100k_base), the prompt as printed", *notes, window]
    )
    print_table(
        f"Prompt of step {step}",
        ["SECTION", "NAME", "TOKENS", "SHARE", ""],
        body,
        footer,
        right=("TOKENS", "SHARE"),
        cut=("NAME",),
        err=err,
    )
