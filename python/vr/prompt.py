"""`vr prompt STEP`: the prompt a step run would send, or its sections and their sizes."""

from __future__ import annotations

from typing import Any

import click
import vantorel

from vr.common import echo_json, json_option, stdout_is_terminal
from vr.steps import StepRequest, step_options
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
    "file": "file",
    "clipboard": "clipboard",
}

PROMPT_JSON = """JSON (--json): {"step": str, "run_mode": "auto" | null, "total_tokens": int,
"sections": [{"kind": str, "name": str, "detail": str, "tokens": int, "share": float,
"over_budget": bool}], "budgets": {"docs" | "area" | "diff": {"limit": int, "tokens": int,
"over": bool}}, "prompt": str}. Kinds: usage, document, summary, area, direction, step,
diff (detail: UnifiedDiff or StatOnly), file, clipboard. Only budgets set in the
configuration appear."""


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


def context_switch(name: str, help_text: str) -> Any:
    return click.option(f"--{name}/--no-{name}", name.replace("-", "_"), default=None, help=help_text)


@click.command(
    "prompt", epilog=PROMPT_JSON, short_help="Print the prompt a step would send, or its sections."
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
    "--area", metavar="PATH", help="Include the Markdown of PATH's parent folders (default: configuration)."
)
@click.option("--wave", metavar="NAME", help="Name the roadmap wave this work belongs to.")
@click.option(
    "--sections", is_flag=True, help="Print a table of the prompt's sections and their token counts."
)
@json_option
def prompt_command(
    step: str,
    directions: tuple[str, ...],
    interactive: bool | None,
    clipboard: bool,
    directory: str,
    diff: bool | None,
    diff_files: bool | None,
    vrdocs: bool | None,
    area: str | None,
    wave: str | None,
    sections: bool,
    as_json: bool,
) -> None:
    """Print the prompt 'vr STEP' would send to the agent, and nothing else.

    With the same switches, the text is exactly what the agent receives, so it can be piped
    or saved. The context switches (--diff, --vrdocs, ...) override the configuration for
    this look only; a step run always takes them from the configuration. --sections shows
    instead where the prompt's size comes from, flagging sections over the configuration's
    `budgets`.
    """
    request = StepRequest(step, directory, directions, interactive, clipboard)
    values = request.config["values"]
    components = vantorel.engine.py_gather_context(
        request.root,
        step,
        request.directions,
        request.run_mode,
        values["vrdocs"] if vrdocs is None else vrdocs,
        values["diff_files"] if diff_files is None else diff_files,
        values["diff"] if diff is None else diff,
        clipboard,
        values["area"] if area is None else area,
        wave,
    )
    if not sections and not as_json:
        text = components.format()
        click.echo(text, nl=stdout_is_terminal())
        return
    parts = vantorel._prompt_sections(components)
    total = components.token_count()
    budgets = budget_report(parts, values["budgets"])
    rows = [
        {
            "kind": kind,
            "name": name,
            "detail": detail,
            "tokens": tokens,
            "share": tokens / total if total else 0.0,
            "over_budget": over_budget(kind, budgets),
        }
        for kind, name, tokens, detail in parts
    ]
    if as_json:
        echo_json(
            {
                "step": step,
                "run_mode": request.run_mode,
                "total_tokens": total,
                "sections": rows,
                "budgets": budgets,
                "prompt": components.format(),
            }
        )
        return
    print_sections(step, rows, total, budgets)


def print_sections(step: str, rows: list[dict[str, Any]], total: int, budgets: dict[str, Any]) -> None:
    body = []
    for row in rows:
        name = row["name"] or row["detail"]
        if row["kind"] == "direction" and row["detail"].startswith("builtin:"):
            name = f"{row['name']} (built-in)"
        flag = "over budget" if row["over_budget"] else ""
        body.append([KIND_LABELS[row["kind"]], name, f"{row['tokens']:,}", f"{row['share']:.1%}", flag])
    notes = [
        f"{budget} budget: {report['tokens']:,} of {report['limit']:,} tokens"
        + (" — OVER" if report["over"] else "")
        for budget, report in budgets.items()
    ]
    footer = "\n".join([f"total: {total:,} tokens (cl100k_base)", *notes])
    print_table(
        f"Prompt of step {step}",
        ["SECTION", "NAME", "TOKENS", "SHARE", ""],
        body,
        footer,
        right=("TOKENS", "SHARE"),
    )
