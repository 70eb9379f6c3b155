"""Tables for people: Rich draws them (imported only here, when a table is printed).

On a terminal a table fits its width, one line per row: the columns named in `cut` (long
texts such as summaries) give way first and end with an ellipsis; a table may instead name
columns that `wrap`. Piped, lines are as long as the table needs, for grep and awk, but a
column named in `below` (a fix to make, as long as a sentence) goes on a line of its own
under its row rather than padding every row to its longest cell. Lines never end with
spaces."""

from __future__ import annotations

import re
import shutil
import sys
from collections.abc import Sequence

# Spaces at a line's end, among the style codes Rich may put there.
TRAILING = re.compile(r"(?:[ \t]|\x1b\[[0-9;]*m)+$")
PIPED_WIDTH = 100_000


def strip_line(line: str) -> str:
    match = TRAILING.search(line)
    if match is None:
        return line
    codes = "".join(re.findall(r"\x1b\[[0-9;]*m", match.group()))
    return line[: match.start()] + codes


def print_table(
    title: str,
    columns: Sequence[str],
    rows: Sequence[Sequence[str]],
    footer: str = "",
    right: Sequence[str] = (),
    cut: Sequence[str] = (),
    wrap: Sequence[str] = (),
    err: bool = False,
    below: Sequence[str] = (),
) -> None:
    """Columns named in `right` are right-aligned (numbers). When the terminal is too
    narrow, those in `cut` are shortened first (default: the last column), and those in
    `wrap` wrap their cells onto more lines instead (what must be read whole, such as a
    fix to make). Cells are plain text, never markup. `err`: on stderr, not stdout."""
    from rich.console import Console
    from rich.table import Table
    from rich.text import Text

    stream = sys.stderr if err else sys.stdout
    terminal = stream.isatty()
    under = [] if terminal else [column for column in columns if column in below]
    if under:
        shown = [column for column in columns if column not in under]
        kept = [[cell for column, cell in zip(columns, row, strict=True) if column in shown] for row in rows]
        moved = [[cell for column, cell in zip(columns, row, strict=True) if column in under] for row in rows]
        columns, rows = shown, kept
    cut = cut or ([] if wrap else columns[-1:])
    table = Table(
        title=title,
        title_justify="left",
        box=None,
        header_style="bold",
        pad_edge=False,
        collapse_padding=True,
    )
    for column in columns:
        # Only the columns to cut are shrunk while the others keep their width; a cell
        # never wraps onto a second line.
        table.add_column(
            Text(column, no_wrap=True, overflow="ellipsis"),
            no_wrap=column not in cut and column not in wrap,
            overflow="fold" if column in wrap else "ellipsis",
            justify="right" if column in right else "left",
        )
    for row in rows:
        table.add_row(
            *(
                Text(cell) if column in wrap else Text(cell, no_wrap=True, overflow="ellipsis")
                for column, cell in zip(columns, row, strict=True)
            )
        )
    # The size is given, not left to Rich: it takes 80 columns on a dumb terminal.
    size = shutil.get_terminal_size()
    console = Console(width=size.columns if terminal else PIPED_WIDTH, height=size.lines)
    with console.capture() as capture:
        console.print(table)
        if footer:
            console.print(Text(footer))
    lines = [strip_line(line) for line in capture.get().splitlines()]
    if under:
        # The title and the header come first, then one line per row (no cell wraps here).
        first_row = (1 if title else 0) + 1
        placed = lines[:first_row]
        for index, line in enumerate(lines[first_row : first_row + len(rows)]):
            placed.append(line)
            placed += [
                f"    {name.lower()}: {cell}" for name, cell in zip(under, moved[index], strict=True) if cell
            ]
        lines = placed + lines[first_row + len(rows) :]
    stream.write("".join(line + "\n" for line in lines))
    stream.flush()
