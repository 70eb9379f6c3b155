"""`vr config`: the merged configuration, where each value comes from, and what uses it."""

from __future__ import annotations

import json
from typing import Any

import click
import vantorel

from vr.common import (
    Command,
    config_problems,
    echo_json,
    json_option,
    repository_option,
    root_or_directory,
    stderr_line,
    trust_command,
)
from vr.lookup import by_name
from vr.tables import print_table

# Who reads each key. The core reads some itself; the front end reads push, pr, land and
# interactive; the rest are validated and kept, but nothing uses them yet.
USED_BY = {
    "agent_model": "step runs and workflow agents",
    "agent_idle_timeout": "step runs and workflow agents (end a silent agent)",
    "yolo": "step runs (skip permission prompts)",
    "chrome": "agent runs",
    "push": "vr ops commit (default of --push)",
    "pr": "vr ops commit (default of --pr)",
    "land": "vr ops land (default of --local/--gh)",
    "context": None,
    "exclude": "diffs and files of prompts and messages (left out)",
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
    "budgets": "prompts (trimmed to fit)",
    "allow": "headless step runs (commands the agent may run)",
    "review": "the review section of prompts (authors without write access taken)",
}

CONFIG_JSON = """JSON (--json): {"files": [{"scope": "home" | "repository", "path": str, "state":
"absent" | "loaded" | "broken", "error": str | null, "unknown_keys": [{"key": str, "line":
int, "column": int, "closest": str | null}]}], "error": str | null, "using": "files" |
"defaults", "keys": {KEY: {"value": any, "origin": "default" | "home" | "repository" |
"home+repository", "used_by": str | null}}, "trust": {"state": "not_needed" | "trusted" |
"untrusted" | "changed", "keys": [{"key": str, "value": str, "effect": str}], "ignored":
[KEY], "sha256": str | null, ...}, "replaced_steps": [{"name": str, "path": str, "replaces":
str}]}. used_by null: kept but not used; trust.keys: the keys of the repository file that
need trust, ignored unless it is trusted. Exits 1 when a file is broken."""


def show(key: str, value: Any, origin: str) -> str:
    if key == "branch_names":  # the schema in force, the default one when unset
        shown = value["schema"]
        return f"{shown} (default)" if origin == "default" else shown
    if value is None:
        return "—"
    if isinstance(value, str):
        return value
    return json.dumps(value, ensure_ascii=False)


def ignored_keys(report: dict[str, Any]) -> list[str]:
    """The repository file's keys that are ignored until it is trusted."""
    trust = report["trust"]
    return [entry["key"] for entry in trust["keys"]] if trust["state"] in ("untrusted", "changed") else []


def replaced_steps(root: str) -> list[dict[str, str]]:
    """The repository's steps that replace built-in ones: text the agents get instead of
    vr's own, which needs no trust but is worth knowing about."""
    replaced = []
    for name, group in by_name(vantorel._list_steps(root)).items():
        builtin = next((entry for entry in group if entry["scope"] == "builtin"), None)
        if group[0]["scope"] == "repository" and builtin is not None:
            replaced.append({"name": name, "path": group[0]["path"], "replaces": builtin["path"]})
    return replaced


def trust_line(report: dict[str, Any], root: str) -> str:
    trust = report["trust"]
    keys = ", ".join(entry["key"] for entry in trust["keys"])
    if trust["state"] == "not_needed":
        return "trust: not needed (the repository file sets no key that runs or grants anything)"
    if trust["state"] == "trusted":
        return f"trust: trusted ({keys} take effect)"
    why = "changed since you trusted it" if trust["state"] == "changed" else "untrusted"
    return f"trust: {why}; {keys} ignored (marked *) until you run {trust_command(root)}"


@click.command(
    "config",
    cls=Command,
    epilog=CONFIG_JSON,
    short_help="Show the configuration and where each value comes from.",
)
@repository_option
@json_option
@click.pass_context
def config_command(ctx: click.Context, directory: str, as_json: bool) -> None:
    """Show the configuration every command uses here, and where each value comes from.

    Files: .vr/config.yaml in your home directory and in the repository; the repository's
    keys win, and its context, exclude, summaries, skill_sources and allow lists extend the
    home file's. When either file is broken, every command uses the built-in defaults for every
    key (and warns): this command says which file and why, and exits 1. Unknown keys are
    ignored, with a warning naming the file, line and column.

    The repository file's keys that run a program or widen what agents may do (lint_check,
    yolo, chrome, paste, agent_model, allow) count only once you trust the file (vr trust); until
    then they are marked * and the home file's value or the default holds. Repository steps
    that replace built-in ones are listed below the table.
    """
    root = root_or_directory(directory)
    report = vantorel._config_report(root)
    ignored = ignored_keys(report)
    replaced = replaced_steps(root)
    keys = {
        key: {
            "value": value,
            "origin": report["origins"][key],
            "used_by": USED_BY[key],
        }
        for key, value in report["values"].items()
    }
    if as_json:
        echo_json(
            {
                "files": report["files"],
                "error": report["error"],
                "using": "defaults" if report["error"] else "files",
                "keys": keys,
                "trust": {**report["trust"], "ignored": ignored},
                "replaced_steps": replaced,
            }
        )
    else:
        rows = [
            [
                key + (" *" if key in ignored else ""),
                show(key, entry["value"], entry["origin"]),
                entry["origin"],
                entry["used_by"] or "kept, not used",
            ]
            for key, entry in keys.items()
        ]
        lines = [
            f"{file['scope']} file {file['path']}: {file['state']}"
            + (f" ({file['error']})" if file["error"] else "")
            for file in report["files"]
        ]
        if len(report["files"]) > 1:
            lines.append(trust_line(report, root))
        lines += [
            f"repository step {step['name']} replaces the built-in one: {step['path']}" for step in replaced
        ]
        files = "\n".join(lines)
        print_table(
            "Configuration",
            ["KEY", "VALUE", "FROM", "USED BY"],
            rows,
            files,
            cut=("USED BY",),
            wrap=("VALUE",),
        )
    for problem in config_problems(report):
        stderr_line(problem)
    unused = [key for key, entry in keys.items() if entry["origin"] != "default" and entry["used_by"] is None]
    if unused:
        stderr_line(f"set but not used by this version of vr: {', '.join(unused)}")
    ctx.exit(1 if report["error"] else 0)
