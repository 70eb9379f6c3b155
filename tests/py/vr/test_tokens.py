"""`vr tokens`: counts of files and standard input, plain numbers for programs, separators
for people."""

import pytest
from vr_cli import assert_failed_cleanly, on_a_terminal, vr


def test_tokens_of_files_and_standard_input(vr_here, tmp_path):
    (tmp_path / "a.txt").write_text("hello world")
    (tmp_path / "b.txt").write_bytes(b"caf\xc3\xa9 \xff")
    run = vr_here("tokens", "a.txt", "b.txt", cwd=tmp_path)
    assert run.code == 0, run
    lines = run.out.splitlines()
    assert lines[0].split() == ["2", "a.txt"] and lines[-1].split()[1] == "total"
    shape = vr_here("tokens", "--json", "a.txt", "-", cwd=tmp_path, stdin="hello world").json()
    assert shape == {"files": [{"path": "a.txt", "tokens": 2}, {"path": "-", "tokens": 2}], "total": 4}
    assert vr_here("tokens", stdin="hello world").out == "2\n"
    partial = vr_here("tokens", "a.txt", "gone.txt", cwd=tmp_path)
    assert_failed_cleanly(partial, 1, "cannot read gone.txt")
    assert partial.out == ""


@pytest.mark.parametrize(
    ("args", "stdin", "out"),
    [
        ([], "", "0\n"),
        (["empty.txt"], "", "0  empty.txt\n"),
        (["empty.txt", "empty.txt", "-"], "hello world", "0  empty.txt\n0  empty.txt\n2  -\n2  total\n"),
        (["big.txt"], "", "3000  big.txt\n"),  # piped: no separator to trip awk
    ],
)
def test_counts_for_programs(tmp_path, args, stdin, out):
    (tmp_path / "empty.txt").write_text("")
    (tmp_path / "big.txt").write_text(" word" * 3000)
    run = vr("tokens", *args, cwd=tmp_path, stdin=stdin)
    assert (run.code, run.out) == (0, out), run


def test_a_directory_is_refused_like_a_missing_file(tmp_path):
    (tmp_path / "a.txt").write_text("hello world")
    (tmp_path / "folder").mkdir()
    run = vr("tokens", "a.txt", "folder", cwd=tmp_path)
    assert_failed_cleanly(run, 1, "vr: cannot read folder: Is a directory")
    assert run.out == ""


def test_counts_for_people_on_a_terminal(tmp_path):
    (tmp_path / "big.txt").write_text(" word" * 3000)
    run = on_a_terminal("tokens", "big.txt", "big.txt", cwd=tmp_path)
    assert run.code == 0, run
    assert run.out.replace("\r\n", "\n") == "3,000  big.txt\n3,000  big.txt\n6,000  total\n"
