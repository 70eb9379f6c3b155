"""`vr prompt STEP`: the prompt a step run would send, or its sections and their sizes."""

from __future__ import annotations

import os

import click

from vr.common import Command, close_names, echo_json, stdout_is_terminal
from vr.step_plan import (
    StepRequest,
    context_switch,
    print_sections,
    section_report,
    step_options,
    tell_left_out,
)

PROMPT_JSON = """JSON (--json): {"step": str, "run_mode": "auto" | null, "total_tokens": int,
"context_window": {"model": str, "tokens": int}, "sections": [{"kind": str, "name": str,
"detail": str, "tokens": int, "share": float, "over_budget": bool}], "budgets": {"docs" |
"area" | "diff": {"limit": int, "tokens": int, "over": bool}}, "prompt": str}. total_tokens
counts the prompt as printed; the sections add up to it. Kinds: usage, document, summary,
area, direction, step, diff (detail: UnifiedDiff or StatOnly), working changes, file,
clipboard, standard input, and last framing (the headings and markup between the sections).
Only budgets set in the configuration appear; the diff's counts the working changes too."""


def closest_folder(root: str, path: str) -> str:
    """The existing folder of the repository nearest to `path`: each part that does not
    exist replaced by the closest name beside it, as far as one is close."""
    found = ""
    for part in [part for part in path.split("/") if part and part != "."]:
        here = os.path.join(root, found)
        if os.path.isdir(os.path.join(here, part)) and part != "..":
            found = os.path.join(found, part)
            continue
        try:
            folders = [entry.name for entry in os.scandir(here) if entry.is_dir() and entry.name != ".git"]
        except OSError:
            break
        matches = close_names(part, folders)
        if not matches:
            break
        found = os.path.join(found, matches[0])
    return found


def check_area(root: str, area: str) -> None:
    """An --area must be a folder of the repository: a mistyped one would quietly add nothing."""
    full = os.path.realpath(os.path.join(root, area))
    inside = os.path.commonpath([full, os.path.realpath(root)]) == os.path.realpath(root)
    if inside and os.path.isdir(full):
        return
    relative = os.path.relpath(full, root) if inside else area
    nearest = closest_folder(root, relative) if inside else ""
    hint = f" Did you mean: {nearest}?" if nearest else " It is relative to the repository's top folder."
    raise click.BadParameter(
        f"{area!r} is not a folder of the repository {root}.{hint}", param_hint="'--area'"
    )


@click.command(
    "prompt",
    cls=Command,
    epilog=PROMPT_JSON,
    short_help="Print the prompt a step would send, or its sections.",
)
@step_options
@context_switch("diff", "Include the branch diff (default: the configuration's diff).")
@context_switch(
    "diff-files", "Include the diff when it is small enough (default: the configuration's diff_files)."
)
@context_switch(
    "vrdocs", "Include scratch/, the wave's roadmap and top-level Markdown (default: configuration)."
)
@click.option(
    "--area",
    metavar="PATH",
    help="Include the Markdown of the parent folders of PATH, a folder of the repository "
    "(default: configuration).",
)
@click.option("--wave", metavar="NAME", help="Name the roadmap wave this work belongs to.")
@click.option(
    "--sections", is_flag=True, help="Print a table of the prompt's sections and their token counts."
)
def prompt_command(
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
    diff: bool | None,
    diff_files: bool | None,
    vrdocs: bool | None,
    area: str | None,
    wave: str | None,
    sections: bool,
) -> None:
    """Print the prompt 'vr STEP' would send to the agent, and nothing else.

    It takes every switch of 'vr STEP'; with the same switches, the text is exactly what the
    agent receives, so it can be piped or saved. The context switches (--diff, --vrdocs,
    ...) override the configuration for this look only; a step run always takes them from
    the configuration. --sections shows instead where the prompt's size comes from, flagging
    sections over the configuration's `budgets`.
    """
    request = StepRequest(step, directory, directions, interactive, clipboard, stdin=stdin)
    if area is not None:
        check_area(request.root, area)
    plan = request.plan(
        model,
        working_changes,
        review,
        pr,
        vrdocs=vrdocs,
        diff_files=diff_files,
        diff=diff,
        area=area,
        wave=wave,
    )
    tell_left_out(plan)
    if plan.refusal:
        click.echo(f"vr: a run would refuse this prompt: {plan.refusal}", err=True)
    if not sections and not as_json:
        click.echo(plan.prompt, nl=stdout_is_terminal())
        return
    rows, total, budgets = section_report(plan, request.config["values"]["budgets"])
    if as_json:
        echo_json(
            {
                "step": step,
                "run_mode": "auto" if plan.auto else None,
                "total_tokens": total,
                "context_window": {"model": plan.model, "tokens": plan.context_window},
                "sections": rows,
                "budgets": budgets,
                "prompt": plan.prompt,
            }
        )
        return
    print_sections(step, rows, total, budgets, plan)
