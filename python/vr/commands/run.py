"""`vr STEP` (`vr run STEP`): run a step with an agent. Also the switches `vr prompt STEP`
shares, and the checks both make before anything runs."""

from __future__ import annotations

import os
import shutil
import sys
from typing import Any

import click
import vantorel

from vr.common import (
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
)
from vr.lookup import by_name, complete_names
from vr.progress import Progress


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
        if clipboard and not any(shutil.which(tool) for tool in CLIPBOARD_TOOLS):
            raise Failure(
                "--clipboard needs xclip, xsel or wl-paste to read the clipboard, and none is on PATH; "
                "install one (apt-get install xclip, or wl-clipboard on Wayland) or leave out --clipboard"
            )
        self.root = found or repository_root(directory)  # outside a repository: fails saying so
        self.config = read_config(self.root)
        self.step = step
        self.directions = list(directions) or None
        self.mode = None if interactive is None else ("interactive" if interactive else "auto")
        self.clipboard = clipboard

    def plan(self, model: str | None, working_changes: bool | None, **context: Any) -> Any:
        """The core's plan of the run: mode, model, program, switches and prompt."""
        return vantorel._step_plan(
            self.step,
            self.root,
            self.directions,
            self.mode,
            self.clipboard,
            model,
            working_changes,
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


def require_agent(model: str | None, config: dict[str, Any]) -> None:
    """The agent program of the run must exist: the module would report only "io error".
    Without --model the run takes the configuration's agent_model, which the core refuses
    when it names no agent it knows."""
    if model is None:
        agent = vantorel._agent_of(config["values"]["agent_model"])
    else:
        agent = vantorel._agent_of(model, given=True)
    if shutil.which(agent) is None:
        raise Failure(
            f"{agent} is not installed (not on PATH); install it or pick another agent with --model"
        )


def tell_left_out(plan: Any) -> None:
    """What the prompt left out and why (the configuration's budgets, a branch diff
    without a base to compare with), on stderr."""
    for note in vantorel._left_out(vantorel._plan_components(plan)):
        click.echo(f"vr: left out {note}", err=True)


RUN_JSON = """JSON (--json, headless runs): {"step": str, "model": str, "exit_code": int,
"stdout": str, "stderr": str}: the agent's own output, captured whole."""


@click.command("run", cls=Command, epilog=RUN_JSON, short_help="Run a step with an agent (same as vr STEP).")
@step_options
@click.pass_context
def run_command(
    ctx: click.Context,
    step: str,
    directions: tuple[str, ...],
    interactive: bool | None,
    clipboard: bool,
    working_changes: bool | None,
    model: str | None,
    directory: str,
    as_json: bool,
) -> None:
    """Run STEP with an agent in this repository.

    The step is looked up in the repository (.vr/steps, .claude/commands), then in your home
    directory, then among the built-in steps (see 'vr steps'). A headless run shows what the
    agent does as it does it (its words, and each file it edits or command it runs on one
    line) and ends with a summary (turns, cost or tokens, as the agent reports them); with
    -q only the agent's last words and the summary show. An interactive run hands the
    terminal to the agent. vr exits with the agent's exit code. 'vr STEP' is short for
    'vr run STEP'.
    """
    root_command = ctx.find_root().command
    commands = root_command.list_commands(ctx) if ctx.meta.get(IMPLICIT_STEP) else None  # type: ignore[attr-defined]
    request = StepRequest(step, directory, directions, interactive, clipboard, commands)
    require_agent(model, request.config)
    plan = request.plan(model, working_changes)
    if not plan.auto and as_json:
        raise click.UsageError(
            "--json needs a headless run (--auto): an interactive agent owns the terminal."
        )
    if not plan.auto and not sys.stdin.isatty():
        raise click.UsageError(
            f"{step} runs interactively, which needs a terminal, and standard input is not one; "
            f"run it headless with --auto (vr {step} --auto)."
        )
    tell_left_out(plan)
    if plan.refusal:
        from vr.commands.prompt import print_sections, section_report

        print_sections(step, *section_report(plan, request.config["values"]["budgets"]), plan, err=True)
        raise Failure(f"{plan.refusal}; the configuration's budgets can trim documents and the diff to fit")
    if as_json or not plan.auto:
        ctx.exit(run_whole(plan, step, as_json))
    ctx.exit(run_live(plan, step, request.root))


def run_whole(plan: Any, step: str, as_json: bool) -> int:
    """An interactive run (the agent owns the terminal), or a headless one whose output is
    wanted whole as JSON."""
    mode = "auto" if plan.auto else "interactive"
    with Progress(f"{step} with {plan.model} ({mode})", quiet=quiet() or not plan.auto):
        result = vantorel._run_plan(plan)
    if as_json:
        echo_json(
            {
                "step": step,
                "model": plan.model,
                "exit_code": result.exit_code,
                "stdout": result.stdout,
                "stderr": result.stderr,
            }
        )
    elif result.exit_code != 0:
        click.echo(f"vr: {vantorel._agent_failure_text(plan.program, result)}", err=True)
    return int(result.exit_code)


def run_live(plan: Any, step: str, root: str) -> int:
    """A headless run shown as it goes: the agent's event stream read line by line."""
    from vr.live import LiveView

    view = LiveView(plan.program, root, quiet=quiet())
    try:
        with Progress(f"{step} with {plan.model} (auto)", quiet=quiet(), output=view.on_output):
            result = vantorel._run_plan(plan, live=True)
    finally:
        summary = view.finish()  # what came before Ctrl-C shows too
    if quiet() and summary.final_text:
        click.echo(summary.final_text.rstrip("\n"))
    code = int(result.exit_code)
    if code != 0:
        click.echo(f"vr: {vantorel._agent_failure_text(plan.program, result, summary.error)}", err=True)
    elif summary.error:
        # An agent that says it failed has failed, whatever its exit status.
        click.echo(f"vr: {plan.program} reported a failure: {summary.error}", err=True)
        code = 1
    described = summary.describe()
    if described:
        click.echo(f"vr: {step} {'finished' if code == 0 else 'failed'}: {described}", err=True)
    return code
