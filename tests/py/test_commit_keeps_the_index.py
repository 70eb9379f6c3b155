"""A commit and the user's index: what was staged by hand (git add -p) stays staged as it was
until a commit is made, whatever stops the commit (a failing message agent, Ctrl-C, an
emptied draft), and a commit of what is staged is linted as what is staged."""

import json
import signal
import subprocess

import pytest
import vantorel
from processes import PidFiles, PythonChild

ops = vantorel.ops

MESSAGE = json.dumps({"title": "wrap up", "body": ""})


def index_state(repo):
    """What a person sees of the index: every entry, and the staged and unstaged diffs."""
    return (
        repo.git("ls-files", "--stage"),
        repo.git("diff", "--cached"),
        repo.git("diff"),
        repo.git("status", "--porcelain"),
    )


@pytest.fixture
def partly_staged(repo):
    """app.py with one change staged by hand and another left unstaged, a new file staged,
    and an untracked one."""
    repo.commit("app", {"app.py": "a = 1\nb = 2\n"})
    repo.write("app.py", "a = 10\nb = 2\n")
    repo.git("add", "app.py")
    repo.write("app.py", "a = 10\nb = 20\n")
    repo.write("new.py", "n = 1\n")
    repo.git("add", "new.py")
    repo.write("notes.txt", "untracked\n")
    return repo


def leftovers(repo):
    return sorted(path.name for path in (repo.path / ".git").glob("vr-*"))


def test_a_commit_whose_message_agent_fails_leaves_the_index_as_staged(partly_staged, fake_agents):
    fake_agents.script("echo 'model unavailable' >&2; exit 1")
    before = index_state(partly_staged)
    with pytest.raises(RuntimeError, match="^agent failed"):
        ops.py_commit_workflow(str(partly_staged), lint=False)
    assert index_state(partly_staged) == before
    assert leftovers(partly_staged) == []


def test_ctrl_c_while_the_message_is_written_leaves_the_index_as_staged(partly_staged, fake_agents, tmp_path):
    pids = PidFiles(tmp_path / "pids")
    fake_agents.script(f"echo $$ > '{pids.path('agent')}'; exec sleep 60")
    before = index_state(partly_staged)
    child = PythonChild(
        tmp_path / "commit.py",
        "import vantorel\n"
        "try:\n"
        f"    vantorel.ops.py_commit_workflow({str(partly_staged)!r}, lint=False)\n"
        "except KeyboardInterrupt:\n"
        "    print('interrupted')\n",
    )
    pids.pid("agent")
    child.signal(signal.SIGINT)
    code, out, err = child.finish()
    assert out.strip() == "interrupted", err
    assert index_state(partly_staged) == before
    assert leftovers(partly_staged) == []
    pids.check_none_left()


def test_a_commit_stages_everything_only_once_it_commits(partly_staged, fake_agents):
    fake_agents.script(f"printf '%s' '{MESSAGE}'")
    assert ops.py_commit_workflow(str(partly_staged), lint=False) is True
    assert partly_staged.git("status", "--porcelain") == ""
    assert partly_staged.git("show", "HEAD:app.py") == "a = 10\nb = 20"


# --- a commit of what is staged is linted as what is staged ---

# The lint fixer turns BAD into GOOD in lint-me.py; the message writer answers JSON.
AGENTS = f"""case "$VR_PROMPT" in
  *'Return JSON'*) printf '%s' '{MESSAGE}' ;;
  *) sed -i s/BAD/GOOD/ lint-me.py ;;
esac"""


@pytest.fixture
def linted(repo, isolated_home, fake_agents):
    """A lint check (in the home file, which is always obeyed) that fails on "BAD"."""
    (isolated_home / ".vr").mkdir()
    (isolated_home / ".vr" / "config.yaml").write_text("lint_check: \"! grep -rq BAD --include='*.py' .\"\n")
    fake_agents.script(AGENTS)
    repo.commit("code", {"lint-me.py": "x = 1\n", "other.py": "o = 1\n"})
    return repo


def test_staged_lint_checks_what_is_staged_not_the_working_tree(linted):
    linted.write("lint-me.py", "x = BAD\n")
    linted.git("add", "lint-me.py")
    linted.write("other.py", "o = 2  # unstaged, kept out of the commit\n")
    assert ops.py_commit_workflow(str(linted), add=False) is True
    # The staged version failed lint, the agent fixed it, and the fix is what was committed.
    assert linted.git("show", "HEAD:lint-me.py") == "x = GOOD"
    assert linted.git("show", "HEAD:other.py") == "o = 1"
    assert (linted.path / "other.py").read_text() == "o = 2  # unstaged, kept out of the commit\n"
    assert (linted.git("diff", "--name-only"), linted.git("diff", "--cached", "--name-only")) == (
        "other.py",
        "",
    )


def test_staged_lint_never_commits_the_staged_version_that_failed(linted):
    # The working tree was fixed by hand but the fix is not staged: lint of the working
    # tree passed, and the staged BAD version used to be committed.
    linted.write("lint-me.py", "x = BAD\n")
    linted.git("add", "lint-me.py")
    linted.write("lint-me.py", "x = fixed by hand, not staged\n")
    before = index_state(linted)
    head = linted.head()
    with pytest.raises(
        RuntimeError, match="the lint fix changed files that have unstaged changes \\(lint-me.py\\)"
    ):
        ops.py_commit_workflow(str(linted), add=False)
    assert linted.head() == head
    assert index_state(linted) == before
    assert leftovers(linted) == []


def test_a_staged_draft_carries_the_lint_fix_into_its_commit(linted):
    linted.write("lint-me.py", "x = BAD\n")
    linted.git("add", "lint-me.py")
    draft = vantorel._draft_commit_message(str(linted), add=False)
    assert draft == "vr commit: wrap up"
    assert linted.git("diff", "--cached", "--name-only") == "lint-me.py"  # still only what the user staged
    assert vantorel._commit_draft(str(linted), draft) is True
    assert linted.git("show", "HEAD:lint-me.py") == "x = GOOD"
    assert linted.git("status", "--porcelain") == ""


def test_a_commit_message_ends_with_a_newline_whatever_the_cleanup(repo):
    repo.git("config", "commit.cleanup", "verbatim")
    repo.write("a.txt", "a\n")
    repo.git("add", "a.txt")
    vantorel.engine.git.py_git_commit(str(repo), "subject only")
    raw = subprocess.run(
        ["git", "cat-file", "commit", "HEAD"], cwd=repo.path, capture_output=True, check=True
    )
    assert raw.stdout.endswith(b"\n\nsubject only\n")
