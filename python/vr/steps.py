"""Steps and directions: running a step, and listing what is reachable from here."""

from __future__ import annotations

import shutil
from typing import Any

import click
import vantorel

from vr.common import (
    BACKENDS,
    Failure,
    check_model,
    closest,
    echo_json,
    json_option,
    repository_option,
    repository_root,
    root_or_directory,
)
from vr.progress import Progress
from vr.tables import print_table

SCOPE_LABELS = {"repository": "repository", "home": "home", "builtin": "built-in"}


def source_label(entry: dict[str, Any]) -> str:
    scope = SCOPE_LABELS[entry["scope"]]
    return f"{scope} {entry['folder']}" if entry["folder"] else scope


def by_name(entries: list[dict[str, Any]]) -> dict[str, list[dict[str, Any]]]:
    """Entries grouped by name in lookup order: the first of each group is the one used."""
    groups: dict[str, list[dict[str, Any]]] = {}
    for entry in entries:
        groups.setdefault(entry["name"], []).append(entry)
    return groups


def complete_names(kind: str) -> Any:
    def complete(ctx: click.Context, param: click.Parameter, incomplete: str) -> list[str]:
        directory = ctx.params.get("directory") or "."
        listing = vantorel._list_steps if kind == "step" else vantorel._list_directions
        names = {entry["name"] for entry in listing(root_or_directory(directory))}
        return sorted(name for name in names if name.startswith(incomplete))

    return complete


def runs_interactively(step: str, entries: list[dict[str, Any]], config: dict[str, Any]) -> bool:
    """Whether `step` runs interactively without --interactive/--auto: the configuration's
    `interactive` list names it, or its own front matter says so."""
    return step in config["values"]["interactive"] or bool(entries and entries[0]["interactive"])


class StepRequest:
    """A step with its switches, checked before anything runs: the step and the
    directions exist. Decides the run mode as `vr STEP` runs it."""

    def __init__(
        self,
        step: str,
        directory: str,
        directions: tuple[str, ...],
        interactive: bool | None,
        clipboard: bool,
    ) -> None:
        self.root = repository_root(directory)
        self.config = vantorel._config_report(self.root)
        steps = by_name(vantorel._list_steps(self.root))
        for name in (step, *directions):
            if "/" in name or name in (".", ".."):
                raise click.UsageError(
                    f"{name!r} is a path; steps and directions are named (see 'vr steps')."
                )
        if step not in steps:
            raise click.UsageError(f"No such step {step!r}.{closest(step, steps)} See 'vr steps'.")
        known = by_name(vantorel._list_directions(self.root))
        for direction in directions:
            if direction not in known:
                raise click.UsageError(
                    f"No such direction {direction!r}.{closest(direction, known)} See 'vr directions'."
                )
        default_interactive = runs_interactively(step, steps.get(step, []), self.config)
        self.step = step
        self.directions = list(directions) or None
        self.interactive = default_interactive if interactive is None else interactive
        self.clipboard = clipboard

    @property
    def run_mode(self) -> str | None:
        """The prompt's run mode as run_step sets it."""
        return None if self.interactive else "auto"


def step_options(function: Any) -> Any:
    """The switches `vr STEP` and `vr prompt STEP` share."""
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
            repository_option,
        ]
    ):
        function = option(function)
    return function


def require_agent(model: str) -> None:
    """The agent program of `model` must exist: the module would report only "io error"."""
    backend, _ = vantorel.engine.py_parse_model(model)
    if backend not in BACKENDS:
        raise Failure(
            f"the configuration's agent_model {model!r} names no known agent (claude, codex or gemini)"
        )
    if shutil.which(backend) is None:
        raise Failure(
            f"{backend} is not installed (not on PATH); install it or pick another agent with --model"
        )


RUN_JSON = """JSON (--json, headless runs): {"step": str, "model": str, "exit_code": int,
"stdout": str, "stderr": str}."""


@click.command("run", epilog=RUN_JSON, short_help="Run a step with an agent (same as vr STEP).")
@step_options
@click.option(
    "--model",
    callback=lambda ctx, param, value: value and check_model(value),
    metavar="MODEL",
    help="Agent and model, such as claude:opus, codex or gemini (default: the configuration's agent_model).",
)
@json_option
@click.pass_context
def run_command(
    ctx: click.Context,
    step: str,
    directions: tuple[str, ...],
    interactive: bool | None,
    clipboard: bool,
    directory: str,
    model: str | None,
    as_json: bool,
) -> None:
    """Run STEP with an agent in this repository.

    The step is looked up in the repository (.vr/steps, .claude/commands), then in your home
    directory, then among the built-in steps (see 'vr steps'). Headless runs print the
    agent's output when it ends; interactive runs hand the terminal to the agent. vr exits
    with the agent's exit code. 'vr STEP' is short for 'vr run STEP'.
    """
    request = StepRequest(step, directory, directions, interactive, clipboard)
    shown_model = model or request.config["values"]["agent_model"]
    require_agent(shown_model)
    if request.interactive and as_json:
        raise click.UsageError(
            "--json needs a headless run (--auto): an interactive agent owns the terminal."
        )
    quiet = ctx.find_root().params.get("quiet", False) or request.interactive
    mode = "interactive" if request.interactive else "auto"
    with Progress(f"{step} with {shown_model} ({mode})", quiet=quiet):
        result = vantorel.engine.run_step(
            step, request.root, request.directions, not request.interactive, clipboard, model
        )
    if as_json:
        echo_json(
            {
                "step": step,
                "model": shown_model,
                "exit_code": result.exit_code,
                "stdout": result.stdout,
                "stderr": result.stderr,
            }
        )
    else:
        click.echo(result.stdout, nl=False)
        click.echo(result.stderr, nl=False, err=True)
        if result.exit_code != 0:
            program = vantorel.engine.py_parse_model(shown_model)[0]
            click.echo(f"vr: {vantorel._agent_failure_text(program, result)}", err=True)
    ctx.exit(result.exit_code)


LISTING_JSON = """JSON (--json): [{"name": str, "source": str, "path": str, "summary": str,
"mode": "interactive" | "auto" (steps only), "hides": [{"source": str, "path": str}]}, ...]"""


def listing_rows(entries: list[dict[str, Any]], config: dict[str, Any] | None) -> list[dict[str, Any]]:
    rows = []
    for name, group in by_name(entries).items():
        used = group[0]
        row: dict[str, Any] = {
            "name": name,
            "source": source_label(used),
            "path": used["path"],
            "summary": used["summary"],
        }
        if config is not None:
            row["mode"] = "interactive" if runs_interactively(name, group, config) else "auto"
        row["hides"] = [{"source": source_label(entry), "path": entry["path"]} for entry in group[1:]]
        rows.append(row)
    return rows


def first_sentence(text: str, limit: int = 70) -> str:
    end = text.find(". ")
    sentence = text if end < 0 else text[: end + 1]
    return sentence if len(sentence) <= limit else sentence[: limit - 1] + "…"


def print_listing(rows: list[dict[str, Any]], title: str, with_mode: bool) -> None:
    columns = ["NAME", "FROM", *(["MODE"] if with_mode else []), "HIDES", "WHAT IT DOES"]
    body = []
    for row in rows:
        hides = ", ".join(hidden["source"] for hidden in row["hides"])
        summary = first_sentence(row["summary"])
        body.append([row["name"], row["source"], *([row["mode"]] if with_mode else []), hides, summary])
    print_table(title, columns, body)


@click.command("steps", epilog=LISTING_JSON, short_help="List the steps reachable from here.")
@repository_option
@json_option
def steps_command(directory: str, as_json: bool) -> None:
    """List every step you can run here and where it comes from.

    Lookup order: the repository's .vr/steps and .claude/commands, then the same two folders
    in your home directory, then the built-in steps. A name found in an earlier place hides
    the same name in later ones (column HIDES).
    """
    root = root_or_directory(directory)
    rows = listing_rows(vantorel._list_steps(root), vantorel._config_report(root))
    if as_json:
        echo_json(rows)
    else:
        print_listing(rows, f"Steps reachable from {root}", with_mode=True)


@click.command("directions", epilog=LISTING_JSON, short_help="List the directions reachable from here.")
@repository_option
@json_option
def directions_command(directory: str, as_json: bool) -> None:
    """List every direction you can add with -d, and where it comes from.

    Lookup order: the repository's .vr/directions, then the built-in directions (your home
    directory is not searched for directions).
    """
    root = root_or_directory(directory)
    rows = listing_rows(vantorel._list_directions(root), None)
    if as_json:
        echo_json(rows)
    else:
        print_listing(rows, f"Directions reachable from {root}", with_mode=False)
