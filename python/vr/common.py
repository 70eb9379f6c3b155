"""What every command shares: failures and their exit codes, the repository option and its
resolution, the --json option, model texts and name suggestions."""

from __future__ import annotations

import os
import sys
from collections.abc import Callable, Iterable
from typing import Any, TypeVar

import click
import vantorel

F = TypeVar("F", bound=Callable[..., Any])

BACKENDS = ("claude", "codex", "gemini")


class Failure(Exception):
    """An expected failure: printed as one line `vr: <message>` on stderr, no traceback."""

    def __init__(self, message: str, exit_code: int = 1) -> None:
        super().__init__(message)
        self.message = message
        self.exit_code = exit_code


def repository_option(function: F) -> F:
    """-C DIR: the repository to work in (default: the one around the current directory)."""
    return click.option(
        "-C",
        "directory",
        type=click.Path(exists=True, file_okay=False, dir_okay=True),
        default=".",
        show_default=False,
        help="Work in the repository containing DIR (default: the current directory's).",
        metavar="DIR",
    )(function)


def json_option(function: F) -> F:
    return click.option(
        "--json", "as_json", is_flag=True, help="Print the result as JSON (shape in --help)."
    )(function)


def repository_root(directory: str) -> str:
    """The top folder of the git work tree containing `directory`."""
    try:
        return vantorel.engine.git.py_git_rev_parse(os.path.abspath(directory), "--show-toplevel")
    except RuntimeError as error:
        raise Failure(f"{os.path.abspath(directory)} is not inside a git repository") from error


def root_or_directory(directory: str) -> str:
    """The repository root when `directory` is inside one, else the directory itself."""
    try:
        return repository_root(directory)
    except Failure:
        return os.path.abspath(directory)


def check_model(model: str) -> str:
    """Refuses a model text whose agent is unknown: the module would quietly run claude."""
    backend, variant = vantorel.engine.py_parse_model(model)
    if backend not in BACKENDS:
        raise click.BadParameter(
            f"unknown agent {backend!r} in {model!r}; use claude, codex or gemini, "
            "optionally with a model after a colon (claude:opus)",
            param_hint="'--model'",
        )
    if variant == "":
        raise click.BadParameter(f"{model!r} names no model after the colon", param_hint="'--model'")
    return model


def closest(name: str, candidates: Iterable[str]) -> str:
    """' Did you mean: a, b?' for the names closest to `name`, or ''."""
    import difflib

    matches = difflib.get_close_matches(name, sorted(set(candidates)), n=3, cutoff=0.6)
    return f" Did you mean: {', '.join(matches)}?" if matches else ""


def echo_json(value: Any) -> None:
    import json

    click.echo(json.dumps(value, indent=2, ensure_ascii=False))


def stderr_line(text: str) -> None:
    click.echo(f"vr: {text}", err=True)


def stdout_is_terminal() -> bool:
    return sys.stdout.isatty()
