"""Rebase with one agent-assisted recovery, against real git with a bare origin."""

import pytest
import vantorel
from repos import Repo, run_git, trust_config

ops = vantorel.ops


def second_clone(repo, tmp_path):
    path = tmp_path / "second"
    run_git(tmp_path, "clone", "-q", str(repo.origin), str(path))
    return Repo(path, repo.origin)


@pytest.fixture
def diverged(repo, tmp_path):
    """feature changes a.txt; origin/main then changes it differently (from another clone)."""
    repo.commit("base", {"a.txt": "base\n"})
    repo.git("push", "-q", "origin", "main")
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("ours", {"a.txt": "ours\n"})
    repo.git("push", "-q", "-u", "origin", "feature")
    other = second_clone(repo, tmp_path)
    other.commit("theirs", {"a.txt": "theirs\n", "b/c.txt": "c\n"})
    other.git("push", "-q", "origin", "main")
    return repo, other


def test_clean_rebase_fetches_pushes_and_runs_no_agent(repo, tmp_path, fake_agents):
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("ours", {"o.txt": "o\n"})
    other = second_clone(repo, tmp_path)
    other.commit("theirs", {"t.txt": "t\n"})
    other.git("push", "-q", "origin", "main")
    result = ops.py_rebase_with_recovery(str(repo), "origin/main")
    assert result.success is True
    assert repo.git("rev-parse", "HEAD~1") == other.head()
    assert repo.git("rev-parse", "origin/feature") == repo.head()
    assert fake_agents.calls() == []


def test_push_false_pushes_nothing(repo, tmp_path):
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("ours", {"o.txt": "o\n"})
    ops.py_rebase_with_recovery(str(repo), "origin/main", push=False)
    assert repo.git("ls-remote", "origin", "feature") == ""


def test_onto_a_local_branch_fetches_nothing(diverged):
    repo, other = diverged
    repo.git("checkout", "-q", "-b", "topic", "main")
    repo.commit("topic", {"t.txt": "t\n"})
    ops.py_rebase_with_recovery(str(repo), "main", push=False)
    assert repo.git("rev-parse", "origin/main") != other.head()


@pytest.mark.parametrize(
    "resolution",
    [
        "printf 'merged\\n' > a.txt && git add a.txt && GIT_EDITOR=true git rebase --continue",
        "printf 'merged\\n' > a.txt && git add a.txt",  # vr continues the rebase itself
    ],
    ids=["agent continues", "agent stages"],
)
def test_conflict_resolved_by_the_agent(diverged, fake_agents, resolution):
    # The rebase stays stopped for the agent, with the conflicts in the tree.
    repo, other = diverged
    fake_agents.script(f"grep -q '<<<<<<<' a.txt && {resolution}")
    assert ops.py_rebase_with_recovery(str(repo), "origin/main").success is True
    assert (repo.path / "a.txt").read_text() == "merged\n"
    assert repo.git("rev-parse", "HEAD~1") == other.head()
    assert repo.git("log", "-1", "--format=%s") == "ours"
    assert repo.git("rev-parse", "origin/feature") == repo.head()
    (call,) = fake_agents.calls()
    prompt = call["args"][-1]
    assert "\n\n<vr:task>\nResolve git rebase conflicts.\n\nConflicts:\na.txt\n\n" in prompt
    assert "GIT_EDITOR=true git rebase --continue" in prompt
    assert prompt.startswith("<vr:vantorel>\n")
    assert "Run mode is auto (headless)." in prompt
    assert call["args"][:5] == ["--model", "opus", "--print", "--permission-mode", "acceptEdits"]


def test_conflict_the_agent_does_not_fix_fails_after_one_run(diverged, fake_agents):
    repo, _ = diverged
    before = repo.head()
    with pytest.raises(RuntimeError, match="^rebase failed$"):
        ops.py_rebase_with_recovery(str(repo), "origin/main")
    assert len(fake_agents.calls()) == 1
    assert repo.head() == before
    assert not (repo.path / ".git" / "rebase-merge").exists()


def test_a_refused_rebase_starts_no_agent(diverged, fake_agents):
    repo, _ = diverged
    repo.write("a.txt", "uncommitted\n")
    with pytest.raises(RuntimeError, match="^rebase failed$"):
        ops.py_rebase_with_recovery(str(repo), "origin/main")
    assert fake_agents.calls() == []


@pytest.mark.parametrize(
    ("config", "script", "message"),
    [
        ("direction: [nope]\n", "", "core error: execution failed: direction not found: nope"),
        ("", "echo no tokens left >&2; exit 2", "agent failed: claude exited with status 2: no tokens left"),
    ],
)
def test_recovery_failures(diverged, fake_agents, config, script, message):
    repo, _ = diverged
    (repo.path / ".vr").mkdir()
    (repo.path / ".vr/config.yaml").write_text(config)
    fake_agents.script(script)
    with pytest.raises(RuntimeError) as error:
        ops.py_rebase_with_recovery(str(repo), "origin/main")
    assert str(error.value) == message


def test_the_configuration_shapes_the_recovery_prompt(diverged, fake_agents):
    repo, _ = diverged
    (repo.path / ".vr").mkdir()
    (repo.path / ".vr/config.yaml").write_text("direction: [craft]\nvrdocs: false\nagent_model: gemini\n")
    trust_config(repo.path)
    with pytest.raises(RuntimeError, match="^rebase failed$"):
        ops.py_rebase_with_recovery(str(repo), "origin/main")
    (call,) = fake_agents.calls()
    assert call["program"] == "gemini"
    assert call["args"][:3] == ["-m", "gemini-2.5-pro", "--approval-mode=auto_edit"]
    assert "<vr:direction:craft>" in call["args"][-1]
    assert "<vr:docs>" not in call["args"][-1]
