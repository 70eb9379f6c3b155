"""`vr STEP` (`vr run STEP`): run a step with an agent."""

from __future__ import annotations

import shutil
import sys
from typing import Any

import click
import vantorel

from vr.common import IMPLICIT_STEP, Command, Failure, echo_json, quiet
from vr.progress import Progress
from vr.step_plan import StepRequest, print_sections, section_report, step_options, tell_left_out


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


STANDARD_STREAMS = {"input": lambda: sys.stdin, "output": lambda: sys.stdout}

RUN_JSON = """JSON (--json, headless runs): {"step": str, "model": str, "exit_code": int,
"stdout": str, "stderr": str, "turns": int | null, "cost_usd": float | null,
"input_tokens": int | null, "output_tokens": int | null, "refused": [str], "error": str |
null}: stdout holds the agent's last words, stderr what it said on standard error; turns,
cost and tokens as the agent reports them (null when it does not); refused: the commands it
was refused; error: the failure the agent reported (vr then exits 1)."""


@click.command("run", cls=Command, epilog=RUN_JSON, short_help="Run a step with an agent (same as vr STEP).")
@step_options
@click.pass_context
def run_command(
    ctx: click.Context,
    step: str,
    directions: tuple[str, ...],
    interactive: bool | None,
    clipboard: bool,
    stdin: bool | None,
    working_changes: bool | None,
    review: bool | None,
    pr: int | None,
    model: str | None,
    directory: str,
    as_json: bool,
) -> None:
    """Run STEP with an agent in this repository.

    The step is looked up in the repository (.vr/steps, .claude/commands), then in your home
    directory, then among the built-in steps (see 'vr steps'); a step in a subfolder is
    named with ":" between the folder levels (team:check). What is piped to vr goes into
    the prompt (pytest | vr debug). A headless run shows what the
    agent does as it does it (its words, and each file it edits or command it runs on one
    line) and ends with a summary (turns, cost or tokens, as the agent reports them); with
    -q only the agent's last words and the summary show. An interactive run hands the
    terminal to the agent. vr exits with the agent's exit code. 'vr STEP' is short for
    'vr run STEP'.
    """
    root_command = ctx.find_root().command
    commands = root_command.list_commands(ctx) if ctx.meta.get(IMPLICIT_STEP) else None  # type: ignore[attr-defined]
    request = StepRequest(step, directory, directions, interactive, clipboard, commands, stdin)
    require_agent(model, request.config)
    plan = request.plan(model, working_changes, review, pr, live=True)
    if not plan.auto and as_json:
        raise click.UsageError(
            "--json needs a headless run (--auto): an interactive agent owns the terminal."
        )
    if not plan.auto:
        # The agent talks with the person through all of them: piped, claude answers once
        # and exits, codex fails.
        not_terminals = [name for name, stream in STANDARD_STREAMS.items() if not stream().isatty()]
        if not_terminals:
            raise click.UsageError(
                f"{step} runs interactively, which needs a terminal, and standard "
                f"{' and '.join(not_terminals)} {'is' if len(not_terminals) == 1 else 'are'} not one; "
                f"run it headless with --auto (vr {step} --auto)."
            )
    tell_left_out(plan)
    if plan.unheeded_allow:
        # A repository step is the repository's text: only the configuration, which needs
        # trust, lets it run commands.
        commands = ", ".join(plan.unheeded_allow)
        click.echo(
            f"vr: the repository's step {step} asks to run {commands}, which it may only once the "
            f"configuration allows it: allow: [{commands}] in .vr/config.yaml",
            err=True,
        )
    if plan.refusal:
        print_sections(step, *section_report(plan, request.config["values"]["budgets"]), plan, err=True)
        raise Failure(f"{plan.refusal}; the configuration's budgets can trim documents and the diff to fit")
    if not plan.auto:
        ctx.exit(run_interactive(plan, step))
    ctx.exit(run_live(plan, step, request.root, as_json))


def run_interactive(plan: Any, step: str) -> int:
    """An interactive run: the agent owns the terminal."""
    with Progress(f"{step} with {plan.model} (interactive)", quiet=True):
        result = vantorel._run_plan(plan)
    if result.exit_code != 0:
        click.echo(f"vr: {vantorel._agent_failure_text(plan.program, result)}", err=True)
    return int(result.exit_code)


def run_live(plan: Any, step: str, root: str, as_json: bool) -> int:
    """A headless run shown as it goes: the agent's event stream read line by line; with
    --json nothing of it shows, and what it came to is printed at the end."""
    from vr.live import LiveView

    view = LiveView(plan.program, root, quiet=quiet() or as_json)
    try:
        with Progress(f"{step} with {plan.model} (auto)", quiet=quiet(), output=view.on_output):
            result = vantorel._run_plan(plan)
    finally:
        summary = view.finish()  # what came before Ctrl-C shows too
    if as_json:
        echo_json(run_record(plan, step, result, summary))
        return int(result.exit_code) or (1 if summary.error else 0)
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
    for command in summary.refused:
        click.echo(
            f"vr: {plan.program} was refused `{command}`: "
            f"allow it with `allow: [{yaml_item(command)}]` in .vr/config.yaml",
            err=True,
        )
    return code


def run_record(plan: Any, step: str, result: Any, summary: Any) -> dict[str, Any]:
    """What --json prints of a headless run: the numbers the summary shows, the agent's last
    words, and what it said on stderr less what it says on every run (codex's note on its
    standard input)."""
    from vr.live import NOISE

    noise = NOISE.get(plan.program, ())
    said = [line for line in result.stderr.splitlines(keepends=True) if line.rstrip("\n") not in noise]
    return {
        "step": step,
        "model": plan.model,
        "exit_code": result.exit_code,
        "stdout": summary.final_text or summary.plain,
        "stderr": "".join(said),
        "turns": summary.turns,
        "cost_usd": summary.cost_usd,
        "input_tokens": summary.input_tokens,
        "output_tokens": summary.output_tokens,
        "refused": summary.refused,
        "error": summary.error or None,
    }


def yaml_item(text: str) -> str:
    """`text` as an item of a YAML flow list: as it is when it reads back the same, else
    quoted."""
    import json
    import re

    if re.fullmatch(r"[A-Za-z0-9_./][A-Za-z0-9_./ =+@%-]*", text) and not text.endswith(" "):
        return text
    return json.dumps(text, ensure_ascii=False)
