"""`vr tokens`: exact cl100k_base token counts of files or standard input."""

from __future__ import annotations

import sys

import click

from vr.common import Command, Failure, count_tokens, echo_json, json_option, number

TOKENS_JSON = """JSON (--json): {"files": [{"path": str, "tokens": int}], "total": int}; standard
input is the path "-"."""


def read_text(path: str) -> str:
    try:
        if path == "-":
            return sys.stdin.buffer.read().decode("utf-8", errors="replace")
        with open(path, "rb") as file:
            return file.read().decode("utf-8", errors="replace")
    except OSError as error:
        raise Failure(f"cannot read {path}: {error.strerror or error}") from error


@click.command(
    "tokens",
    cls=Command,
    epilog=TOKENS_JSON,
    short_help="Count cl100k_base tokens of files or standard input.",
)
@click.argument("files", nargs=-1, type=click.Path(allow_dash=True))
@json_option
def tokens_command(files: tuple[str, ...], as_json: bool) -> None:
    """Count the cl100k_base tokens of FILES (standard input when none is given).

    Counts are exact (the same counter sizes prompts); an empty file has 0. Files are read
    as UTF-8; bytes that are not UTF-8 count as the replacement character. Prints one line
    per file and, for several files, the total; numbers have thousands separators on a
    terminal only. Every file is read before anything is printed: one that cannot be read
    (missing, a directory) fails the command.
    """
    paths = files or ("-",)
    texts = [read_text(path) for path in paths]
    counts = [count_tokens(text) for text in texts]
    total = sum(counts)
    if as_json:
        echo_json(
            {"files": [{"path": p, "tokens": n} for p, n in zip(paths, counts, strict=True)], "total": total}
        )
        return
    if not files:
        click.echo(number(total))
        return
    width = len(number(total))
    for path, count in zip(paths, counts, strict=True):
        click.echo(f"{number(count):>{width}}  {path}")
    if len(paths) > 1:
        click.echo(f"{number(total):>{width}}  total")
