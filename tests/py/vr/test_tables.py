"""Tables (vr steps, vr config, ...) piped and on terminals of every width: no trailing
spaces, one line per row with long cells cut on a narrow terminal, whole lines in a pipe."""

import re

import pytest
from vr_cli import on_a_terminal, plain, vr

COLOR = re.compile(r"\x1b\[(?:[0-9;]*;)?(?:3[0-9]|4[0-9]|38|48)[;m]")


@pytest.mark.parametrize("command", ["steps", "config"])
def test_piped_tables_have_whole_lines_and_no_trailing_spaces(feature, command):
    run = vr(command, cwd=feature.path)
    assert run.code == 0, run
    lines = run.out.splitlines()
    assert [line for line in lines if line != line.rstrip()] == []
    assert "\x1b" not in run.out
    if command == "steps":
        implement = next(line for line in lines if line.startswith("implement "))
        assert implement.split()[1:3] == ["built-in", "auto"] and "…" not in implement


@pytest.mark.parametrize(
    ("columns", "env"),
    [(120, {}), (60, {}), (40, {}), (60, {"NO_COLOR": "1"}), (60, {"TERM": "dumb"})],
    ids=["120", "60", "40", "no-color", "dumb"],
)
@pytest.mark.parametrize("command", ["steps", "config"])
def test_tables_fit_the_terminal(feature, command, columns, env):
    run = on_a_terminal(command, cwd=feature.path, columns=columns, env=env)
    assert run.code == 0, run
    lines = plain(run.out)
    assert max(len(line) for line in lines) <= columns, run.out
    assert [line for line in lines if line != line.rstrip()] == []
    if env:
        assert not COLOR.search(run.out), repr(run.out)
    if command == "steps":
        # One line per row, in the order of the listing: no cell wraps onto a line of its
        # own; on a narrower terminal than the table needs, long summaries are cut.
        steps = [row["name"] for row in vr("steps", "--json", cwd=feature.path).json()]
        piped = vr("steps", cwd=feature.path).out.splitlines()
        header = next(i for i, line in enumerate(lines) if line.startswith("NAME"))
        rows = lines[header + 1 : header + 1 + len(steps)]
        assert [row.split()[0] for row in rows] == steps
        assert lines[header + 1 + len(steps)].startswith("* vr commit runs the step")
        cut = [row for row in rows if row not in piped]
        assert (cut != []) == (columns < 120) and all(row.endswith("…") for row in cut), rows
