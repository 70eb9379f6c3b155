"""The commit workflow and the lint check, with real git and ruff, fake agents and gh."""

import json
import shutil

import pytest
import vantorel
from repos import ROOT, trust_config

ops = vantorel.ops

MESSAGE = json.dumps({"title": "add thing", "body": "because it was missing"})


def agent_writes(fake_agents, output, extra=""):
    fake_agents.script(f"{extra}\nprintf '%s' '{output}'")


def test_clean_tree_without_push_does_nothing(repo, fake_agents, fake_gh):
    before = repo.head()
    assert ops.py_commit_workflow(str(repo)) is False
    assert repo.head() == before
    assert fake_agents.calls() == [] and fake_gh.calls() == []


def test_clean_tree_with_push_pushes_and_opens_a_draft(repo, fake_agents, fake_gh):
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("work", {"w.txt": "w"})
    assert ops.py_commit_workflow(str(repo), push=True) is False
    assert repo.git("rev-parse", "origin/feature") == repo.head()
    assert [pr["isDraft"] for pr in fake_gh.state["prs"]] == [True]
    assert fake_agents.calls() == []


def test_dirty_tree_is_committed_with_the_agents_message(repo, fake_agents, fake_gh):
    agent_writes(fake_agents, MESSAGE)
    repo.write("thing.txt", "new\n")
    assert ops.py_commit_workflow(str(repo)) is True
    assert repo.git("log", "-1", "--format=%B") == "vr commit: add thing\n\nbecause it was missing"
    assert repo.git("status", "--porcelain") == ""
    (call,) = fake_agents.calls()
    staged_diff = repo.git("diff", "HEAD~1", "HEAD") + "\n"
    instructions = (ROOT / "resources/messages/commit_instructions.md").read_text()
    assert call["args"] == [
        "--model",
        "opus",
        "--print",
        "--tools=",
        "--strict-mcp-config",
        f"<vr:diff>\n{staged_diff}\n</vr:diff>\n\n<vr:task>\n{instructions}\n</vr:task>\n\n"
        "Return JSON with keys: title, body. No extra text.",
    ]
    assert call["cwd"] == str(repo)
    assert fake_gh.calls() == []


def test_flow_parents_and_task_enter_the_subject(repo, fake_agents):
    agent_writes(fake_agents, json.dumps({"title": "t", "body": " \n "}))
    repo.write("x.txt", "x")
    ops.py_commit_workflow(str(repo), task="implement", flow_parents=["ship", "build"])
    assert repo.git("log", "-1", "--format=%B") == "vr ship build implement: t"
    with pytest.raises(TypeError, match="^argument 'flow_parents': expected a sequence of str, got 'str'$"):
        ops.py_commit_workflow(str(repo), flow_parents="ship")


def test_a_given_message_is_used_verbatim_without_an_agent(repo, fake_agents):
    repo.write("x.txt", "x")
    assert ops.py_commit_workflow(str(repo), message="exactly this") is True
    assert repo.git("log", "-1", "--format=%B") == "exactly this"
    assert fake_agents.calls() == []


def test_only_unstaged_changes_without_add_commit_nothing(repo, fake_agents):
    (repo.path / ".vr").mkdir()
    (repo.path / ".vr/config.yaml").write_text("lint_check: touch lint-ran\n")
    trust_config(repo.path)
    repo.git("add", ".vr")
    repo.git("commit", "-q", "-m", "config")
    repo.write("README.md", "changed\n")
    before = repo.head()
    assert ops.py_commit_workflow(str(repo), add=False, push=True) is False
    assert repo.head() == before
    assert (repo.path / "lint-ran").exists()
    assert fake_agents.calls() == []


@pytest.mark.parametrize(
    ("script", "message"),
    [
        ("echo quota exceeded >&2; exit 1", "agent failed: claude exited with status 1: quota exceeded"),
        ("printf '  \\n '", "parse error: empty message output"),
    ],
)
def test_message_failures_commit_nothing(repo, fake_agents, script, message):
    fake_agents.script(script)
    repo.write("x.txt", "x")
    before = repo.head()
    with pytest.raises(RuntimeError) as error:
        ops.py_commit_workflow(str(repo))
    assert str(error.value) == message
    assert repo.head() == before


def test_missing_agent_program(repo, monkeypatch, tmp_path):
    monkeypatch.setenv("PATH", "/usr/bin:/bin")
    repo.write("x.txt", "x")
    with pytest.raises(
        RuntimeError, match=r"^agent failed: io error: No such file or directory \(os error 2\)$"
    ):
        ops.py_commit_workflow(str(repo), lint=False)


BAD_PYTHON = "import os\nimport sys\nx=1\n"  # unused imports, unformatted
GOOD_PYTHON = "x = 1\n"


def test_lint_fixes_are_part_of_the_commit(repo, fake_agents):
    # Lint runs before staging: the commit holds the code that passed, not the failing one.
    repo.write("src/pkg/mod.py", BAD_PYTHON)
    fix = f"printf '{GOOD_PYTHON}' > src/pkg/mod.py"
    fake_agents.script(
        f"case \"$VR_PROMPT\" in *\"<vr:step:lint>\"*) {fix} ;; *) printf '%s' '{MESSAGE}' ;; esac"
    )
    assert ops.py_commit_workflow(str(repo)) is True
    assert repo.git("show", "HEAD:src/pkg/mod.py") + "\n" == GOOD_PYTHON.rstrip("\n") + "\n"
    assert repo.git("status", "--porcelain") == ""
    assert [("<vr:step:lint>" in call["args"][-1]) for call in fake_agents.calls()] == [True, False]


def test_the_lint_fixer_sees_the_branch_diff_the_workflow_resolved(repo, fake_agents, fake_bin):
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("work", {"src/pkg/done.py": GOOD_PYTHON})
    repo.write("src/pkg/mod.py", BAD_PYTHON)
    fix = f"printf '{GOOD_PYTHON}' > src/pkg/mod.py"
    fake_agents.script(
        f"case \"$VR_PROMPT\" in *\"<vr:step:lint>\"*) {fix} ;; *) printf '%s' '{MESSAGE}' ;; esac"
    )
    fake_bin.add("git", f'exec {shutil.which("git")} "$@"\n')
    assert ops.py_commit_workflow(str(repo)) is True
    assert "src/pkg/done.py" in fake_agents.calls()[0]["args"][-1]  # feature against origin/main
    # The branch and origin's default branch come from the workflow's repository value.
    asked = [call[1:] for call in fake_bin.calls() if call[0] == "git"]
    assert ["branch", "--show-current"] not in asked
    assert not [call for call in asked if call[:1] == ["symbolic-ref"] and "refs/remotes/origin/HEAD" in call]


def test_an_agent_that_commits_by_itself_is_recognised(repo, fake_agents):
    repo.write("src/pkg/mod.py", BAD_PYTHON)
    fix = f"printf '{GOOD_PYTHON}' > src/pkg/mod.py && git add -A && git commit -qm 'lint agent commit'"
    fake_agents.script(f'case "$VR_PROMPT" in *"<vr:step:lint>"*) {fix} ;; esac')
    assert ops.py_commit_workflow(str(repo)) is True
    assert repo.git("log", "-1", "--format=%s") == "lint agent commit"
    assert repo.git("status", "--porcelain") == ""
    assert len(fake_agents.calls()) == 1  # nothing was left to write a message for


def test_lint_that_still_fails_stops_the_commit(repo, fake_agents):
    repo.write("tests/test_x.py", BAD_PYTHON)
    before = repo.head()
    with pytest.raises(RuntimeError, match="^lint failed$"):
        ops.py_commit_workflow(str(repo))
    assert repo.head() == before
    assert len(fake_agents.calls()) == 1


@pytest.fixture
def recording_ruff(fake_bin):
    """ruff that records its arguments and then runs the real one."""
    real = ROOT / ".venv" / "bin" / "ruff"
    fake_bin.add("ruff", f'exec "{real}" "$@"')
    return fake_bin


def ruff_calls(fake_bin):
    return [call[1:] for call in fake_bin.calls() if call[0] == "ruff" and call[1:] != ["--version"]]


def test_ruff_checks_src_and_tests_that_hold_python(repo, fake_agents, recording_ruff):
    repo.write("src/a/b/c/deep.py", GOOD_PYTHON)
    repo.write("tests/only.md", "not python")
    fake_agents.script(f"printf '%s' '{MESSAGE}'")
    ops.py_commit_workflow(str(repo))
    assert ruff_calls(recording_ruff) == [["check", "src/"], ["format", "--check", "src/"]]


def test_failing_check_skips_the_format_check_and_reruns_both(repo, fake_agents, recording_ruff):
    repo.write("src/m.py", BAD_PYTHON)
    repo.write("tests/t.py", GOOD_PYTHON)
    fake_agents.script(
        f'case "$VR_PROMPT" in *"<vr:step:lint>"*) printf \'{GOOD_PYTHON}\' > src/m.py ;; '
        f"*) printf '%s' '{MESSAGE}' ;; esac"
    )
    ops.py_commit_workflow(str(repo))
    assert ruff_calls(recording_ruff) == [
        ["check", "src/", "tests/"],
        ["check", "src/", "tests/"],
        ["format", "--check", "src/", "tests/"],
    ]


@pytest.mark.parametrize(
    "layout",
    [{"src/README.md": "markdown only"}, {}],
)
def test_nothing_to_lint_is_skipped(repo, fake_agents, recording_ruff, layout):
    for path, text in layout.items():
        repo.write(path, text)
    repo.write("x.txt", "x")
    assert ops.py_commit_workflow(str(repo), message="m") is True
    assert ruff_calls(recording_ruff) == []
    assert fake_agents.calls() == []


def test_configured_lint_command_replaces_ruff(repo, fake_agents, recording_ruff):
    (repo.path / ".vr").mkdir()
    (repo.path / ".vr/config.yaml").write_text('lint_check: "test -f fixed"\n')
    trust_config(repo.path)
    repo.write("src/m.py", BAD_PYTHON)
    fake_agents.script(
        'case "$VR_PROMPT" in *"<vr:step:lint>"*) touch fixed ;; *) printf \'%s\' \'' + MESSAGE + "' ;; esac"
    )
    assert ops.py_commit_workflow(str(repo)) is True
    assert [call["args"][-1].count("<vr:step:lint>") for call in fake_agents.calls()] == [1, 0]
    assert ruff_calls(recording_ruff) == []


def test_without_ruff_lint_is_skipped(repo, fake_agents, monkeypatch):
    monkeypatch.setenv("PATH", f"{fake_agents.log.parent}:/usr/bin:/bin")
    repo.write("src/m.py", BAD_PYTHON)
    assert ops.py_commit_workflow(str(repo), message="m") is True
