"""Tables for people: Rich draws them (imported only here, when a table is printed)."""

from __future__ import annotations

from collections.abc import Sequence


def print_table(
    title: str,
    columns: Sequence[str],
    rows: Sequence[Sequence[str]],
    footer: str = "",
    right: Sequence[str] = (),
) -> None:
    """Columns named in `right` are right-aligned (numbers). Cells are plain text, never markup."""
    from rich.console import Console
    from rich.table import Table
    from rich.text import Text

    table = Table(
        title=title,
        title_justify="left",
        box=None,
        header_style="bold",
        pad_edge=False,
        collapse_padding=True,
    )
    for column in columns:
        table.add_column(column, overflow="fold", justify="right" if column in right else "left")
    for row in rows:
        table.add_row(*(Text(cell) for cell in row))
    import sys

    # Piped output is not folded to 80 columns: lines as long as the table needs.
    console = Console(width=None if sys.stdout.isatty() else 1000)
    console.print(table)
    if footer:
        console.print(Text(footer))
