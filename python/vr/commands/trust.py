"""`vr trust`: let the repository's own configuration run commands and widen what agents may
do, after showing exactly what it sets; or take that back, or list what is trusted."""

from __future__ import annotations

import os
import sys
from typing import Any

import click
import vantorel

from vr.common import Command, Failure, echo_json, json_option, repository_option, repository_root
from vr.tables import print_table

TRUST_JSON = """JSON (--json): {"path": str, "repository": str | null, "state": "not_needed" |
"trusted" | "untrusted" | "changed" (before this command), "keys": [{"key": str, "value": str,
"effect": str}], "sha256": str | null, "trusted": bool}; with --revoke {"repository": str,
"revoked": bool}; with --list [{"path": str, "sha256": str, "trusted_at": str}]."""


def visible(text: str) -> str:
    """`text` with what a terminal would act on rather than show (escapes, new lines, bidi
    controls) written out, so that a value cannot hide what it is."""
    return "".join(c if c.isprintable() else repr(c)[1:-1] for c in text)


def describe(path: str, trust: dict[str, Any]) -> str:
    lines = [f"{path} sets keys that run a program or widen what agents may do:"]
    for entry in trust["keys"]:
        lines += [f"  {entry['key']}: {visible(entry['value'])}", f"      {entry['effect']}"]
    if trust["state"] == "changed":
        lines.append("It changed since you last trusted it.")
    return "\n".join(lines)


def confirm_trust(path: str, yes: bool) -> None:
    if yes:
        return
    if not sys.stdin.isatty():
        raise Failure(f"refusing to trust {path} without confirmation: no terminal to ask; pass --yes")
    question = "Trust this file? These keys take effect until the file changes."
    if not click.confirm(question, default=False, err=True):
        raise Failure("not trusted")


def trust_file(root: str, yes: bool, as_json: bool) -> None:
    report = vantorel._config_report(root)
    trust = report["trust"]
    path = os.path.join(root, ".vr", "config.yaml")
    result = {
        "path": path,
        "repository": trust["repository"],
        "state": trust["state"],
        "keys": trust["keys"],
        "sha256": trust["sha256"],
        "trusted": trust["state"] == "trusted",
    }
    file = report["files"][-1]
    if file["state"] == "broken":
        # Every key has its default until it is fixed; what to trust is not known yet.
        raise Failure(
            f"{path} is broken, so vr uses the defaults for every key: {file['error']}; fix it first"
        )
    if trust["state"] == "not_needed":
        said = f"{path} sets no key that needs trust" if file["state"] == "loaded" else f"there is no {path}"
        said += ": nothing needs trust"
    elif trust["state"] == "trusted":
        said = f"{path} is trusted already"
    else:
        # What is asked about goes where the question goes: with --json, stdout is the answer.
        click.echo(describe(path, trust), err=as_json)
        confirm_trust(path, yes)
        vantorel._trust(root, trust["sha256"])
        result["trusted"] = True
        said = f"trusted {path}"
    if as_json:
        echo_json(result)
    else:
        click.echo(said)


def revoke_trust(root: str, as_json: bool) -> None:
    revoked = vantorel._revoke_trust(root)
    if as_json:
        echo_json({"repository": root, "revoked": revoked})
    else:
        click.echo(f"{root} is no longer trusted" if revoked else f"{root} was not trusted")


def list_trusted(as_json: bool) -> None:
    entries = vantorel._trusted_repositories()
    if as_json:
        echo_json(entries)
    elif not entries:
        click.echo("no repository's configuration is trusted")
    else:
        rows = [[entry["path"], entry["trusted_at"], entry["sha256"][:12]] for entry in entries]
        print_table("Trusted repository configurations", ["REPOSITORY", "TRUSTED AT", "SHA-256"], rows)


@click.command(
    "trust", cls=Command, epilog=TRUST_JSON, short_help="Let this repository's configuration run commands."
)
@repository_option
@click.option("-y", "--yes", is_flag=True, help="Trust without asking (needed without a terminal).")
@click.option("--revoke", is_flag=True, help="Take the trust in this repository's configuration back.")
@click.option(
    "--list", "list_all", is_flag=True, help="List the repositories whose configuration you trusted."
)
@json_option
def trust_command(directory: str, yes: bool, revoke: bool, list_all: bool, as_json: bool) -> None:
    """Trust the repository's .vr/config.yaml with the keys that run a program or widen what
    agents may do: lint_check (a shell command run on commits), yolo (agents skip their
    permission prompts), chrome (agents get your browser), paste (your clipboard goes to the
    agents) and agent_model (which vendor's agent receives your code).

    Until you trust the file, those keys are ignored (with a warning) and every other key
    works. Shows each key with its value and asks on a terminal; without one, --yes is
    required. The trust holds for this content only: once the file changes, vr asks again.
    Recorded in ~/.vr/trusted.json, by repository (a linked worktree counts as its main
    checkout) and the file's SHA-256. Your home's .vr/config.yaml is always trusted.
    """
    if revoke and list_all:
        raise click.UsageError("--revoke and --list do not go together")
    if list_all:
        list_trusted(as_json)
    elif revoke:
        revoke_trust(repository_root(directory), as_json)
    else:
        trust_file(repository_root(directory), yes, as_json)
