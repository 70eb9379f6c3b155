"""The diff section of a gathered prompt: full diff, diffstat or nothing, by size."""

import pytest
import vantorel

engine = vantorel.engine


def diff_section(repo, **switches):
    switches.setdefault("vrdocs", False)
    text = engine.py_gather_context(str(repo), **switches).format()
    if "<vr:diff>" not in text:
        return None
    return text.split("<vr:diff>\n", 1)[1].rsplit("\n</vr:diff>", 1)[0]


def tier(repo, **switches):
    section = diff_section(repo, **switches)
    if section is None:
        return "None"
    return "UnifiedDiff" if section.startswith("diff --git") else "StatOnly"


@pytest.fixture
def feature(repo):
    repo.git("checkout", "-q", "-b", "feature")
    return repo


def test_no_diff_on_main_detached_or_without_changes(repo):
    repo.write("uncommitted.txt", "x")
    assert tier(repo) == "None"  # on main
    repo.git("checkout", "-q", "-b", "feature")
    assert tier(repo) == "None"  # nothing committed on the branch
    repo.commit("work", {"a.txt": "a\n"})
    repo.git("checkout", "-q", "--detach")
    assert tier(repo) == "None"


def test_both_switches_off_gives_no_diff(feature):
    feature.commit("work", {"a.txt": "a\n"})
    assert tier(feature, diff_files=False, diff=False) == "None"
    assert tier(feature, diff_files=False, diff=True) == "UnifiedDiff"
    assert tier(feature) == "UnifiedDiff"


def test_the_section_header_and_full_diff(feature):
    feature.commit("work", {"a.txt": "a\n"})
    text = engine.py_gather_context(str(feature), vrdocs=False).format()
    section = text.split("\n\n", 1)[1]
    assert "Changes on this branch (diff against main).\n\n<vr:diff>\ndiff --git a/a.txt b/a.txt" in section
    assert diff_section(feature) == feature.git("diff", "origin/main...HEAD") + "\n"


@pytest.mark.parametrize(("count", "expected"), [(20, "UnifiedDiff"), (21, "StatOnly")])
def test_file_limit(feature, count, expected):
    feature.commit("files", {f"f{i:02d}.txt": "x\n" for i in range(count)})
    assert tier(feature) == expected
    if expected == "StatOnly":
        assert diff_section(feature).strip() == feature.git("diff", "--stat", "origin/main...HEAD")


@pytest.mark.parametrize(("lines", "expected"), [(800, "UnifiedDiff"), (801, "StatOnly")])
def test_line_limit(feature, lines, expected):
    feature.commit("lines", {"big.txt": "".join(f"{i}\n" for i in range(lines))})
    assert tier(feature) == expected


def commit_diff_of_tokens(repo, target):
    """Commits one file whose diff against origin/main counts exactly `target` tokens. The
    blob hashes in the diff header shift the count a little with every change of content,
    so the first word varies too until the count lands exactly."""
    lines = [" ".join(["the"] * 20) for _ in range(target // 800)]
    for attempt in range(200):
        first = ["the", "a", "of", "and", "to", "in"][attempt % 6]
        repo.write("prose.txt", first + "\n" + "\n".join(lines) + "\n")
        repo.git("add", "-A")
        amend = ["--amend"] if repo.git("log", "-1", "--format=%s") == "prose" else []
        repo.git("commit", "-q", *amend, "-m", "prose")
        count = engine.py_count_tokens(repo.git("diff", "origin/main...HEAD") + "\n")
        if count == target:
            return
        delta = target - count
        if delta > 0:
            lines[-1] += " the" * delta
        else:
            lines[-1] = " ".join(lines[-1].split()[:delta])
    raise AssertionError("could not reach the token count")


@pytest.mark.parametrize(("tokens", "expected"), [(14999, "UnifiedDiff"), (15000, "StatOnly")])
def test_token_limit(feature, tokens, expected):
    commit_diff_of_tokens(feature, tokens)
    assert tier(feature) == expected


@pytest.mark.parametrize(
    ("initial", "master", "expected"),
    [
        ("trunk", False, "UnifiedDiff"),  # pushed to a new remote: origin/main alone, no origin/HEAD
        ("trunk", True, "None"),  # main or master: not a guess
        ("master", True, "UnifiedDiff"),  # init.defaultBranch names one that origin has
    ],
)
def test_without_remote_head_the_base_is_what_the_repository_knows_of_origin(
    feature, initial, master, expected
):
    feature.git("remote", "set-head", "origin", "--delete")
    feature.git("config", "init.defaultBranch", initial)
    if master:
        feature.git("push", "-q", "origin", "main:master")
    feature.commit("work", {"a.txt": "a\n"})
    assert tier(feature) == expected
    notes = vantorel._left_out(engine.py_gather_context(str(feature), vrdocs=False))
    assert any(note.startswith("the branch diff: no base to compare with") for note in notes) == (
        expected == "None"
    )


def test_outside_a_repository_there_is_no_diff(tmp_path):
    assert tier(tmp_path) == "None"


def test_git_missing_fails_the_gathering(feature, monkeypatch, tmp_path):
    monkeypatch.setenv("PATH", str(tmp_path / "empty"))
    with pytest.raises(RuntimeError) as error:
        engine.py_gather_context(str(feature), vrdocs=False)
    assert (
        str(error.value)
        == f"io error: cannot run git in {feature.path}: No such file or directory (os error 2)"
    )
