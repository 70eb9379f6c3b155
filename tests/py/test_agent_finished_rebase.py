"""A rebase the conflict agent finished itself: an agent that may run git can end the rebase
with `git rebase --skip` (the user's commit gone) or stage a file still holding conflict
markers and continue. Whoever finished it, the branch must hold every commit it had and no
conflict marker before anything is pushed; otherwise it goes back to where it was."""

import pytest
from model_server import Text, ToolCall
from repos import run_git
from vr_cli import vr

SKIP = "GIT_EDITOR=true git rebase --skip"
STAGE_MARKERS = "git add a.txt && GIT_EDITOR=true git rebase --continue"
RESOLVE = "printf 'ours and theirs\\n' > a.txt && git add a.txt && GIT_EDITOR=true git rebase --continue"


@pytest.fixture
def conflicted(repo, tmp_path):
    """feature's "ours" and origin/main's "theirs" both rewrite a.txt; feature is pushed."""
    repo.commit("base", {"a.txt": "base\n"})
    repo.git("push", "-q", "origin", "main")
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("keep me", {"kept.txt": "k\n"})
    repo.commit("ours", {"a.txt": "ours\n"})
    repo.git("push", "-q", "-u", "origin", "feature")
    other = tmp_path / "other"
    run_git(tmp_path, "clone", "-q", str(repo.origin), str(other))
    (other / "a.txt").write_text("theirs\n")
    run_git(other, "commit", "-qam", "theirs")
    run_git(other, "push", "-q", "origin", "main")
    repo.feature_head = repo.head()
    return repo


def origin_feature(repo):
    return run_git(repo.origin, "rev-parse", "feature")


def assert_undone(repo, run, said):
    assert run.code == 1, run
    assert f"vr: the rebase onto origin/main {said}" in run.err, run
    assert (
        f"; the branch is back at {repo.feature_head} as before the rebase; nothing was pushed" in run.err
    ), run
    assert repo.head() == repo.feature_head
    assert repo.git("branch", "--show-current") == "feature"
    assert origin_feature(repo) == repo.feature_head  # nothing was pushed
    assert not (repo.path / ".git" / "rebase-merge").exists()


@pytest.mark.parametrize(
    ("agent_does", "said"),
    [
        (SKIP, "dropped commits of the branch ({ours} ours)"),
        (STAGE_MARKERS, "left conflict markers in a.txt"),
    ],
    ids=["rebase --skip", "markers staged and continued"],
)
def test_a_rebase_the_agent_finished_badly_is_undone(conflicted, fake_agents, agent_does, said):
    fake_agents.script(agent_does)
    ours = conflicted.git("rev-parse", "--short", "HEAD")
    run = vr("ops", "rebase", cwd=conflicted.path)
    assert_undone(conflicted, run, said.format(ours=ours))


def test_an_agent_that_finished_the_rebase_and_then_failed_leaves_the_branch_as_it_was(
    conflicted, fake_agents
):
    fake_agents.script(f"{SKIP}; exit 3")
    run = vr("ops", "rebase", cwd=conflicted.path)
    assert run.code == 1 and "vr: agent failed: claude exited with status 3" in run.err, run
    assert conflicted.head() == conflicted.feature_head
    assert origin_feature(conflicted) == conflicted.feature_head


def test_a_rebase_the_agent_finished_well_is_pushed_and_says_what_it_resolved(conflicted, fake_agents):
    fake_agents.script(RESOLVE)
    run = vr("ops", "rebase", cwd=conflicted.path)
    assert run.code == 0, run
    assert conflicted.git("log", "--format=%s", "-4").splitlines() == ["ours", "keep me", "theirs", "base"]
    assert origin_feature(conflicted) == conflicted.head()
    # Which files, that the agent resolved them, and what the branch now changes in them.
    assert run.out.startswith(
        "rebased onto origin/main and pushed; the agent resolved the conflicts in a.txt:\n a.txt | 2 +-\n"
    ), run


def test_the_json_of_a_rebase_says_what_the_agent_resolved(conflicted, fake_agents):
    fake_agents.script(RESOLVE)
    run = vr("ops", "rebase", "--json", cwd=conflicted.path)
    report = run.json()
    assert (report["conflicts"], report["resolved_by_agent"]) == (["a.txt"], True), run
    assert report["resolution"].startswith(" a.txt | 2 +-\n 1 file changed, 1 insertion(+), 1 deletion(-)"), (
        run
    )


@pytest.fixture(params=["claude", "codex"])
def allowed_agent(request, conflicted, isolated_home):
    """The real program, allowed to run commands (yolo in the home file, always obeyed)."""
    real = request.getfixturevalue(f"real_{request.param}")
    (isolated_home / ".vr").mkdir(exist_ok=True)
    (isolated_home / ".vr" / "config.yaml").write_text(f"agent_model: {request.param}\nyolo: true\n")
    real.name = request.param
    return real


def shell(real, command):
    if real.name == "claude":
        return ToolCall("Bash", {"command": command, "description": "finish the rebase"})
    return ToolCall("exec_command", {"cmd": command})


@pytest.mark.parametrize(
    ("command", "said"), [(SKIP, "dropped commits"), (STAGE_MARKERS, "left conflict markers")]
)
def test_a_real_agent_finishing_the_rebase_badly_is_undone(conflicted, allowed_agent, command, said):
    allowed_agent.server.script(
        **{
            ("anthropic" if allowed_agent.name == "claude" else "openai"): [
                shell(allowed_agent, command),
                Text("Done."),
            ]
        }
    )
    run = vr("ops", "rebase", cwd=conflicted.path, timeout=180)
    assert_undone(conflicted, run, said)
