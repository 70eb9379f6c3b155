"""`vr STEP` (`vr run STEP`): run a step with an agent. Also the switches `vr prompt STEP`
shares, and the checks both make before anything runs."""

from __future__ import annotations

import shutil
import sys
from typing import Any

import click
import vantorel

from vr.common import (
    BACKENDS,
    CLIPBOARD_TOOLS,
    IMPLICIT_STEP,
    Command,
    Failure,
    check_model,
    closest,
    echo_json,
    json_option,
    quiet,
    read_config,
    repository_option,
    repository_root,
    root_or_directory,
)
from vr.lookup import by_name, complete_names, runs_interactively
from vr.progress import Progress


class StepRequest:
    """A step with its switches, checked before anything runs: the step and the
    directions exist, the clipboard can be read. Decides the run mode as `vr STEP` runs
    it. `commands` are the names also suggested for an unknown step (`vr confg`)."""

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
        lookup_root = root_or_directory(directory)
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
        if clipboard and not any(shutil.which(tool) for tool in CLIPBOARD_TOOLS):
            raise Failure(
                "--clipboard needs xclip, xsel or wl-paste to read the clipboard, and none is on PATH; "
                "install one (apt-get install xclip, or wl-clipboard on Wayland) or leave out --clipboard"
            )
        self.root = repository_root(directory)
        self.config = read_config(self.root)
        default_interactive = runs_interactively(step, steps[step], self.config)
        self.step = step
        self.directions = list(directions) or None
        self.interactive = default_interactive if interactive is None else interactive
        self.clipboard = clipboard

    @property
    def run_mode(self) -> str | None:
        """The prompt's run mode as run_step sets it."""
        return None if self.interactive else "auto"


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


@click.command("run", cls=Command, epilog=RUN_JSON, short_help="Run a step with an agent (same as vr STEP).")
@step_options
@click.pass_context
def run_command(
    ctx: click.Context,
    step: str,
    directions: tuple[str, ...],
    interactive: bool | None,
    clipboard: bool,
    model: str | None,
    directory: str,
    as_json: bool,
) -> None:
    """Run STEP with an agent in this repository.

    The step is looked up in the repository (.vr/steps, .claude/commands), then in your home
    directory, then among the built-in steps (see 'vr steps'). Headless runs print the
    agent's output when it ends; interactive runs hand the terminal to the agent. vr exits
    with the agent's exit code. 'vr STEP' is short for 'vr run STEP'.
    """
    root_command = ctx.find_root().command
    commands = root_command.list_commands(ctx) if ctx.meta.get(IMPLICIT_STEP) else None  # type: ignore[attr-defined]
    request = StepRequest(step, directory, directions, interactive, clipboard, commands)
    if request.interactive and as_json:
        raise click.UsageError(
            "--json needs a headless run (--auto): an interactive agent owns the terminal."
        )
    if request.interactive and not sys.stdin.isatty():
        raise click.UsageError(
            f"{step} runs interactively, which needs a terminal, and standard input is not one; "
            f"run it headless with --auto (vr {step} --auto)."
        )
    shown_model = model or request.config["values"]["agent_model"]
    require_agent(shown_model)
    mode = "interactive" if request.interactive else "auto"
    with Progress(f"{step} with {shown_model} ({mode})", quiet=quiet() or request.interactive):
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
