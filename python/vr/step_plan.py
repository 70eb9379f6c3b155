"""The plan of a step run, as `vr STEP` and `vr prompt STEP` both make it: their switches,
the request checked before anything runs, the core's plan of it (`_step_plan`), what its
prompt left out, and the table of its prompt's sections."""

from __future__ import annotations

import os
import shutil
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
    read_config,
    repository_option,
    repository_root,
)
from vr.lookup import by_name, complete_names
from vr.tables import print_table

# Sections counted against each budget of the configuration's `budgets`.
BUDGET_KINDS = {"docs": "document", "area": "area", "diff": "diff"}

KIND_LABELS = {
    "usage": "usage document",
    "document": "document",
    "summary": "summary",
    "area": "area document",
    "direction": "direction",
    "step": "step",
    "diff": "diff",
    "working changes": "working changes",
    "file": "file",
    "clipboard": "clipboard",
    "framing": "framing",
}


class StepRequest:
    """A step with its switches, checked before anything runs: the step and the
    directions exist, the clipboard can be read. `commands` are the names also suggested
    for an unknown step (`vr confg`). What the run sends (its mode, switches and prompt) is
    the core's to decide: `plan` asks it."""

    def __init__(
        self,
        step: str,
        directory: str,
        directions: tuple[str, ...],
        interactive: bool | None,
        clipboard: bool,
        commands: list[str] | None = None,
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

    def plan(
        self, model: str | None, working_changes: bool | None, live: bool = False, **context: Any
    ) -> Any:
        """The core's plan of the run: mode, model, prompt and the command that starts;
        `live`: a headless run streams its events, for the live view."""
        return vantorel._step_plan(
            self.step,
            self.root,
            self.directions,
            self.mode,
            self.clipboard,
            model,
            working_changes,
            live=live,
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
            click.option("--clipboard", is_flag=True, help="Include the clipboard's text in the prompt."),
            context_switch(
                "working-changes",
                "Include the uncommitted changes (staged, unstaged and new files) in the prompt. "
                "Default: the step's front matter (working_changes: true); review and gate have it.",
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
    without a base to compare with), on stderr."""
    for note in vantorel._left_out(vantorel._plan_components(plan)):
        click.echo(f"vr: left out {note}", err=True)


def budget_report(sections: list[tuple[str, str, int, str]], limits: dict[str, int]) -> dict[str, Any]:
    report = {}
    for budget, kind in BUDGET_KINDS.items():
        if limits[budget] > 0:
            tokens = sum(section[2] for section in sections if section[0] == kind)
            report[budget] = {"limit": limits[budget], "tokens": tokens, "over": tokens > limits[budget]}
    return report


def over_budget(kind: str, budgets: dict[str, Any]) -> bool:
    return any(
        budgets.get(budget, {}).get("over", False)
        for budget, counted in BUDGET_KINDS.items()
        if counted == kind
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
