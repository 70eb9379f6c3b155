"""Steps and directions by name: where each comes from, which one hides which, how a step
runs by default, and completion of their names."""

from __future__ import annotations

from typing import Any

import click
import vantorel

from vr.common import root_or_directory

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
