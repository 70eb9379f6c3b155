"""`vr ops abandon`: --yes without a terminal, the question on one, and Ctrl-C there."""

import pytest
from vr_cli import assert_failed_cleanly, on_a_terminal, vr


def test_abandon_without_a_terminal_needs_yes(workflow, fake_gh):
    run = vr("ops", "abandon", cwd=workflow.path)
    assert_failed_cleanly(run, 1, "refusing to abandon feature without confirmation")
    assert workflow.git("branch", "--list", "feature") != ""
    assert fake_gh.calls() == []
    run = vr("ops", "abandon", "--yes", "feature", cwd=workflow.path)
    assert run.code == 0 and run.out == "abandoned feature\n", run


def test_an_empty_branch_name_is_a_usage_error_not_the_current_branch(workflow, fake_gh):
    run = vr("ops", "abandon", "", "--yes", cwd=workflow.path)  # "$OLD" with OLD unset
    assert_failed_cleanly(run, 2, "Invalid value for 'BRANCH': is empty")
    assert workflow.git("branch", "--show-current") == "feature"
    assert fake_gh.calls() == []


@pytest.mark.parametrize(
    ("answer", "code", "kept", "said"),
    [
        ("n", 1, True, "vr: not abandoned"),
        ("y", 0, False, "abandoned old-idea"),
        ("\x03", 130, True, "vr: interrupted"),
    ],
    ids=["no", "yes", "ctrl-c"],
)
def test_abandon_asks_on_a_terminal(repo, fake_gh, answer, code, kept, said):
    repo.git("worktree", "add", "-q", "-b", "old-idea", str(repo.path.parent / "app.old-idea"))
    run = on_a_terminal("ops", "abandon", "old-idea", cwd=repo.path, answer=answer)
    assert "Abandon old-idea?" in run.out
    assert run.code == code, run
    assert said in run.out and "Traceback" not in run.out, run
    assert (repo.git("branch", "--list", "old-idea") != "") == kept
