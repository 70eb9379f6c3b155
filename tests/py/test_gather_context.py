"""Prompt gathering end to end: real files in temporary repositories, fake clipboard
programs on a temporary PATH."""

import os

import pytest
import vantorel
from repos import ROOT

engine = vantorel.engine
gather = engine.py_gather_context


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(text, bytes):
        path.write_bytes(text)
    else:
        path.write_text(text)
    return path


@pytest.fixture
def repo(tmp_path):
    root = tmp_path / "repo"
    root.mkdir()
    return root


def sections(components):
    return components.format().split("\n\n")


def usage_section(components):
    text = components.format()
    return text[: text.index("</vr:vantorel>") + len("</vr:vantorel>")]


def test_minimal_request_renders_only_the_usage_document(repo):
    components = gather(str(repo), vrdocs=False, diff_files=False)
    text = components.format()
    assert text.startswith("<vr:vantorel>\n# Vantorel\n")
    assert text.endswith("\n</vr:vantorel>")
    assert text == usage_section(components)
    document = text[len("<vr:vantorel>\n") : -len("\n</vr:vantorel>")]
    assert components.token_count() == engine.py_count_tokens(document)
    assert (components.run_mode, components.repo_root, components.clipboard, components.wave) == (
        None,
        str(repo),
        None,
        None,
    )


def test_attributes_copy_the_request(repo):
    components = gather(str(repo), run_mode="auto", wave="w1", vrdocs=False, diff_files=False)
    assert components.run_mode == "auto"
    assert components.wave == "w1"
    assert '<vr:wave name="w1">\nYou are building toward the w1 program of work.' in components.format()


def test_step_lookup_order(repo, isolated_home):
    def step_text(where):
        return f"---\ninteractive: true\n---\nfrom {where}\n"

    def body():
        text = gather(str(repo), step="review", vrdocs=False, diff_files=False).format()
        return text.split("<vr:step:review>\n")[1].split("\n</vr:step:review>")[0]

    builtin = (ROOT / "resources/steps/review.md").read_text()
    assert body() == builtin.split("---\n", 2)[2]
    write(isolated_home / ".claude/commands/review.md", step_text("home commands"))
    assert body() == "from home commands\n"
    write(isolated_home / ".vr/steps/review.md", step_text("home steps"))
    assert body() == "from home steps\n"
    write(repo / ".claude/commands/review.md", step_text("repo commands"))
    assert body() == "from repo commands\n"
    write(repo / ".vr/steps/review.md", step_text("repo steps"))
    assert body() == "from repo steps\n"


@pytest.mark.parametrize(
    ("front_matter", "requested", "expected"),
    [
        ("directions: craft", [], ["craft"]),
        ("directions: [craft, scale]", [], ["craft", "scale"]),
        ("directions: []\ndirection: craft", [], ["craft"]),
        ("directions: craft", ["craft"], ["craft", "craft"]),
        ('interactive: "true"', ["flow", "scale"], ["flow", "scale"]),
    ],
)
def test_step_directions_come_first_and_duplicates_stay(repo, front_matter, requested, expected):
    write(repo / ".vr/steps/s.md", f"---\n{front_matter}\n---\nbody\n")
    text = gather(str(repo), step="s", directions=requested, vrdocs=False, diff_files=False).format()
    rendered = [chunk.split(">")[0] for chunk in text.split("<vr:direction:")[1:]]
    assert rendered == expected
    assert "---" not in text.split("<vr:step:s>")[1]


def test_one_direction_is_singular_and_two_are_wrapped(repo):
    write(repo / ".vr/directions/mine.md", "MINE")
    one = gather(str(repo), directions=["mine"], vrdocs=False, diff_files=False).format()
    assert "\n\nDirection for this work.\n\n<vr:direction:mine>\nMINE\n</vr:direction:mine>" in one
    two = gather(str(repo), directions=("mine", "mine"), vrdocs=False, diff_files=False).format()
    assert (
        "Directions for this work.\n\n<vr:directions>\n<vr:direction:mine>\nMINE\n</vr:direction:mine>\n"
        "<vr:direction:mine>\nMINE\n</vr:direction:mine>\n</vr:directions>"
    ) in two


@pytest.mark.parametrize(
    ("setup", "step", "directions", "message"),
    [
        (None, "nope", None, "step not found: nope"),
        (None, "Commit", None, "step not found: Commit"),
        (None, "flow", None, "step not found: flow"),
        (None, "implement", ["nope"], "execution failed: direction not found: nope"),
        ("bad-yaml", "bad", None, "execution failed: invalid step: error at line "),
        ("directory", "dir", None, "step not found: dir"),  # a folder named like the file is passed over
        ("latin1", "latin", None, "execution failed: io error: {repo}/.vr/steps/latin.md: stream did not"),
        ("direction-directory", "implement", ["dird"], "execution failed: direction not found: dird"),
    ],
)
def test_resolution_failures_raise_their_display_text(repo, setup, step, directions, message):
    if setup == "bad-yaml":
        write(repo / ".vr/steps/bad.md", "---\na: [unclosed\n---\nbody")
    elif setup == "directory":
        (repo / ".vr/steps/dir.md").mkdir(parents=True)
    elif setup == "latin1":
        write(repo / ".vr/steps/latin.md", b"caf\xe9")
    elif setup == "direction-directory":
        (repo / ".vr/directions/dird.md").mkdir(parents=True)
    with pytest.raises(RuntimeError) as error:
        gather(str(repo), step=step, directions=directions, vrdocs=False, diff_files=False)
    assert type(error.value) is RuntimeError
    assert str(error.value).startswith(message.format(repo=repo))


def test_hostile_front_matter_is_an_error_or_parsed_never_a_hang(repo):
    bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x]\n" + "".join(
        f"a{i}: &a{i} [{', '.join([f'*a{i - 1}'] * 9)}]\n" for i in range(1, 10)
    )
    write(repo / ".vr/steps/bomb.md", f"---\n{bomb}directions: *a9\n---\nbody")
    assert "<vr:step:bomb>\nbody\n</vr:step:bomb>" in gather(str(repo), step="bomb", vrdocs=False).format()
    write(repo / ".vr/steps/deep.md", "---\n" + "[" * 100000 + "]" * 100000 + "\n---\nbody")
    with pytest.raises(RuntimeError, match="^execution failed: invalid step: "):
        gather(str(repo), step="deep", vrdocs=False, diff_files=False)


def test_top_level_documents_sorted_markdown_regular_files_only(repo):
    write(repo / "STYLE.md", "style")
    write(repo / "README.md", "readme")
    write(repo / "notes.txt", "notes")
    write(repo / "README.MD", "upper")
    (repo / "guide.md").mkdir()
    write(repo / "latin.md", b"caf\xe9")
    text = gather(str(repo), diff_files=False).format()
    docs = text.split("<vr:docs>\n")[1].split("\n</vr:docs>")[0]
    assert docs == "<vr:README>\nreadme\n</vr:README>\n\n<vr:STYLE>\nstyle\n</vr:STYLE>"
    assert gather(str(repo), vrdocs=False, diff_files=False).format().count("<vr:docs>") == 0


def test_scratch_then_roadmap_then_top_level(repo):
    write(repo / "scratch/plan.md", "plan")
    write(repo / "scratch/deeper/more.old.md", "more")
    write(repo / "scratch/skip.txt", "skip")
    write(repo / "roadmap/w/02-b.md", "b")
    write(repo / "roadmap/w/01-a.md", "a")
    write(repo / "roadmap/w/README.md", "wave readme")
    write(repo / "roadmap/w/sub/hidden.md", "hidden")
    write(repo / "README.md", "top")
    text = gather(str(repo), wave="w", diff_files=False).format()
    names = [
        chunk.split(">")[0] for chunk in text.split("<vr:docs>\n")[1].split("</vr:docs>")[0].split("<vr:")[1:]
    ]
    names = [name for name in names if not name.startswith("/")]
    scratch = names[:2]
    assert sorted(scratch) == ["more.old", "plan"]
    assert names[2:] == ["README", "01-a", "02-b", "README"]
    assert "hidden" not in text
    assert gather(str(repo), wave="missing", diff_files=False).format().count("<vr:01-a>") == 0


def test_symbolic_link_loops_in_scratch_end(repo):
    write(repo / "scratch/a/note.md", "note")
    os.symlink("..", repo / "scratch/a/up")
    os.symlink(".", repo / "scratch/self")
    text = gather(str(repo), diff_files=False).format()
    assert text.count("<vr:note>") == 1


def test_unlistable_roots_fail_with_an_io_error_naming_them(repo, tmp_path):
    missing = tmp_path / "missing"
    with pytest.raises(RuntimeError) as error:
        gather(str(missing), diff_files=False)
    assert str(error.value) == f"io error: {missing}: No such file or directory (os error 2)"
    write(tmp_path / "file", "x")
    with pytest.raises(RuntimeError) as error:
        gather(str(tmp_path / "file"), diff_files=False)
    assert str(error.value) == f"io error: {tmp_path / 'file'}: Not a directory (os error 20)"
    locked = repo / "scratch" / "locked"
    locked.mkdir(parents=True)
    locked.chmod(0)
    try:
        if os.access(locked, os.R_OK):
            pytest.skip("a folder without permissions is readable here (root)")
        with pytest.raises(RuntimeError) as error:
            gather(str(repo), diff_files=False)
        assert str(error.value) == f"io error: {locked}: Permission denied (os error 13)"
    finally:
        locked.chmod(0o755)
    assert (
        gather(str(tmp_path / "missing"), vrdocs=False, diff_files=False).format().startswith("<vr:vantorel>")
    )


def test_non_utf8_names_are_taken_and_non_utf8_content_skipped(repo):
    write(repo / os.fsdecode(b"caf\xe9.md"), "named oddly")
    write(repo / "scratch" / os.fsdecode(b"bad\xff.md"), b"\xff\xfe")
    text = gather(str(repo), diff_files=False).format()
    assert "<vr:caf\ufffd>\nnamed oddly\n</vr:caf\ufffd>" in text
    assert "bad" not in text


def test_a_large_document_is_taken_whole(repo):
    big = "word " * (20 * 1024 * 1024)  # 100 MB
    write(repo / "BIG.md", big)
    text = gather(str(repo), diff_files=False).format()
    assert len(text) > len(big)
    assert f"<vr:BIG>\n{big}\n</vr:BIG>" in text


def test_area_reads_parent_folders_shallowest_first(repo):
    write(repo / "a/A.md", "a")
    write(repo / "a/b/B.md", "b")
    write(repo / "a/b/c/C.md", "c")
    write(repo / "README.md", "root")
    text = gather(str(repo), area="a/b/c", vrdocs=False, diff_files=False).format()
    assert (
        "Area docs for `a/b/c`. Architectural context from parent directories.\n\n"
        "<vr:area>\n<vr:A>\na\n</vr:A>\n\n<vr:B>\nb\n</vr:B>\n</vr:area>"
    ) in text
    assert "<vr:C>" not in text and "root" not in text
    assert "<vr:area>" not in gather(str(repo), area="a", vrdocs=False, diff_files=False).format()


@pytest.mark.parametrize(
    ("programs", "expected", "ran"),
    [
        ({"xclip": "exit 1", "xsel": "printf fromxsel"}, None, ["xclip"]),
        ({"xsel": "printf 'x\\n'"}, "x\n", ["xsel"]),
        ({"wl-paste": "printf '\\n'"}, None, ["wl-paste"]),
        ({"xclip": "printf '\\377ok'"}, "\ufffdok", ["xclip"]),
    ],
)
def test_clipboard_takes_the_first_program_that_starts(repo, fake_bin, monkeypatch, programs, expected, ran):
    monkeypatch.setenv("PATH", str(fake_bin.path))  # no real clipboard programs
    for name, body in programs.items():
        fake_bin.add(name, body)
    components = gather(str(repo), clipboard=True, vrdocs=False, diff_files=False)
    assert components.clipboard == expected
    assert [call[0] for call in fake_bin.calls()] == ran
    if expected is not None:
        assert components.format().endswith(
            f"Content from clipboard.\n\n<vr:clipboard>\n{expected}\n</vr:clipboard>"
        )


def test_clipboard_switch_off_runs_nothing(repo, fake_bin):
    fake_bin.add("xclip", "printf clip")
    assert gather(str(repo), vrdocs=False, diff_files=False).clipboard is None
    assert fake_bin.calls() == []


def test_argument_conversions(repo):
    with pytest.raises(TypeError, match="^argument 'directions': expected a sequence of str, got 'str'$"):
        gather(str(repo), directions="craft")
    with pytest.raises(TypeError, match="^argument 'vrdocs': expected bool, got 'int'$"):
        gather(str(repo), vrdocs=1)
    with pytest.raises(TypeError, match="^argument 'repo_root': expected str, got 'PosixPath'$"):
        gather(repo)
    with pytest.raises(ValueError, match="embedded null character"):
        gather(str(repo) + "\0x")


def test_prompt_components_class_surface():
    cls = engine.PyPromptComponents
    with pytest.raises(TypeError, match="^No constructor defined$"):
        cls()
    assert [name for name in vars(cls) if not name.startswith("__")] == [
        "format",
        "token_count",
        "run_mode",
        "repo_root",
        "clipboard",
        "wave",
    ]
    assert cls.format.__text_signature__ == "($self)"
    assert cls.token_count.__text_signature__ == "($self)"
    with pytest.raises(TypeError):
        cls.format(object())
