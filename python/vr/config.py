"""`vr config`: the merged configuration, where each value comes from, and what uses it."""

from __future__ import annotations

import json
from typing import Any

import click
import vantorel

from vr.common import echo_json, json_option, repository_option, root_or_directory, stderr_line
from vr.tables import print_table

# Who reads each key. The core reads some itself; the front end reads push, pr, land,
# interactive and budgets; the rest are validated and kept, but nothing uses them yet.
USED_BY = {
    "agent_model": "step runs and workflow agents",
    "yolo": "step runs (skip permission prompts)",
    "chrome": "agent runs",
    "push": "vr ops commit (default of --push)",
    "pr": "vr ops commit (default of --pr)",
    "land": "vr ops land (default of --local/--gh)",
    "context": None,
    "exclude": None,
    "ide": None,
    "interactive": "vr STEP (these steps run interactively)",
    "include_vantorel_doc": None,
    "vrdocs": "prompts",
    "diff": "prompts",
    "diff_files": "prompts",
    "paste": "workflow agents (clipboard)",
    "direction": "workflow agents",
    "area": "prompts",
    "summaries": None,
    "summary_tokens": None,
    "skill_sources": None,
    "branch_names": "vr ops next",
    "lint_check": "lint before commits",
    "autoprune": None,
    "budgets": "vr prompt --sections",
}

CONFIG_JSON = """JSON (--json): {"files": [{"scope": "home" | "repository", "path": str, "state":
"absent" | "loaded" | "broken", "error": str | null}], "error": str | null, "using": "files" |
"defaults", "keys": {KEY: {"value": any, "origin": "default" | "home" | "repository" |
"home+repository", "used_by": str | null}}}. used_by null: kept but not used."""


def show(value: Any) -> str:
    if value is None:
        return "—"
    if isinstance(value, str):
        return value
    return json.dumps(value, ensure_ascii=False)


@click.command(
    "config", epilog=CONFIG_JSON, short_help="Show the configuration and where each value comes from."
)
@repository_option
@json_option
def config_command(directory: str, as_json: bool) -> None:
    """Show the configuration every command uses here, and where each value comes from.

    Files: .vr/config.yaml in your home directory and in the repository; the repository's
    keys win, and its context, exclude, summaries and skill_sources lists extend the home
    file's. When either file is broken, every operation silently uses the built-in defaults
    for every key: this command says which file and why.
    """
    report = vantorel._config_report(root_or_directory(directory))
    keys = {
        key: {"value": value, "origin": report["origins"][key], "used_by": USED_BY[key]}
        for key, value in report["values"].items()
    }
    if as_json:
        echo_json(
            {
                "files": report["files"],
                "error": report["error"],
                "using": "defaults" if report["error"] else "files",
                "keys": keys,
            }
        )
        return
    rows = [
        [key, show(entry["value"]), entry["origin"], entry["used_by"] or "kept, not used"]
        for key, entry in keys.items()
    ]
    files = "\n".join(
        f"{file['scope']} file {file['path']}: {file['state']}"
        + (f" ({file['error']})" if file["error"] else "")
        for file in report["files"]
    )
    print_table("Configuration", ["KEY", "VALUE", "FROM", "USED BY"], rows, files)
    if report["error"]:
        stderr_line(
            f"the configuration is broken: {report['error']}\n"
            "vr: every command uses the built-in defaults shown above instead; the values in both "
            "files are ignored until this is fixed"
        )
    unused = [key for key, entry in keys.items() if entry["origin"] != "default" and entry["used_by"] is None]
    if unused:
        stderr_line(f"set but not used by this version of vr: {', '.join(unused)}")
