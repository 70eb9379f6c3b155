"""`vr steps` and `vr directions`: every name reachable from here, where it comes from and
which file hides which."""

from __future__ import annotations

from typing import Any

import click
import vantorel

from vr.commands.ops import OPS_COMMANDS
from vr.common import Command, echo_json, json_option, read_config, repository_option, root_or_directory
from vr.lookup import by_name, runs_interactively, source_label
from vr.progress import Progress
from vr.tables import print_table

# What `vr ops NAME` does, said after "vr ops NAME" in the footnote of a step of that name.
OPS_VERBS = {"commit": "commits", "rebase": "rebases", "pr": "opens the pull request", "land": "lands"}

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


def print_listing(rows: list[dict[str, Any]], title: str, with_mode: bool, commands: list[str]) -> None:
    """Steps named like a command are marked, with a footnote: like a subcommand of `vr ops`
    (the built-in commit and rebase: `vr commit` runs the step), or like a command of vr
    (the command wins: `vr run NAME` runs the step)."""
    columns = ["NAME", "FROM", *(["MODE"] if with_mode else []), "HIDES", "WHAT IT DOES"]
    body = []
    shared = [row["name"] for row in rows if row["name"] in OPS_COMMANDS] if with_mode else []
    hidden = [row["name"] for row in rows if row["name"] in commands] if with_mode else []
    for row in rows:
        hides = ", ".join(hidden_entry["source"] for hidden_entry in row["hides"])
        name = row["name"] + (" *" if row["name"] in shared or row["name"] in hidden else "")
        summary = first_sentence(row["summary"])
        body.append([name, row["source"], *([row["mode"]] if with_mode else []), hides, summary])
    notes = [
        f"* vr {name} runs the step; vr ops {name} {OPS_VERBS.get(name, 'is the workflow')}"
        for name in shared
    ] + [f"* vr {name} is the command; run the step with vr run {name}" for name in hidden]
    print_table(title, columns, body, "\n".join(notes), cut=("HIDES", "WHAT IT DOES"))


@click.command("steps", cls=Command, epilog=LISTING_JSON, short_help="List the steps reachable from here.")
@repository_option
@json_option
@click.pass_context
def steps_command(ctx: click.Context, directory: str, as_json: bool) -> None:
    """List every step you can run here and where it comes from.

    Lookup order: the repository's .vr/steps and .claude/commands, then the same two folders
    in your home directory, then the built-in steps. A file in a subfolder is named with ":"
    between the folder levels, as claude names commands (.claude/commands/team/check.md is
    team:check). A name found in an earlier place hides the same name in later ones (column
    HIDES). Steps marked * share their name with a
    command (vr ops commit, vr ops rebase).
    """
    root = root_or_directory(directory)
    with Progress("", quiet=True):  # what the core warns about (a folder named like a step file)
        entries = vantorel._list_steps(root)
    rows = listing_rows(entries, read_config(root))
    if as_json:
        echo_json(rows)
    else:
        commands = ctx.find_root().command.list_commands(ctx)  # type: ignore[attr-defined]
        print_listing(rows, f"Steps reachable from {root}", with_mode=True, commands=commands)


@click.command(
    "directions", cls=Command, epilog=LISTING_JSON, short_help="List the directions reachable from here."
)
@repository_option
@json_option
def directions_command(directory: str, as_json: bool) -> None:
    """List every direction you can add with -d, and where it comes from.

    Lookup order: the repository's .vr/directions, then the built-in directions (your home
    directory is not searched for directions).
    """
    root = root_or_directory(directory)
    with Progress("", quiet=True):
        entries = vantorel._list_directions(root)
    rows = listing_rows(entries, None)
    if as_json:
        echo_json(rows)
    else:
        print_listing(rows, f"Directions reachable from {root}", with_mode=False, commands=[])
