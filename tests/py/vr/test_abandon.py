"""`vr ops abandon`: --yes without a terminal, the question on one, and Ctrl-C there."""

import pytest
from vr_cli import assert_failed_cleanly, final_screen, on_a_terminal, vr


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
    worktree = repo.path.parent / "app.old-idea"
    repo.git("worktree", "add", "-q", "-b", "old-idea", str(worktree))
    run = on_a_terminal("ops", "abandon", "old-idea", cwd=repo.path, answer=answer, columns=200)
    # Only what applies: no pull request, never pushed.
    assert f"Abandon old-idea? Removes its worktree {worktree} and deletes the local branch. [y/N]" in run.out
    assert run.code == code, run
    assert said in final_screen(run.out, columns=200) and "Traceback" not in run.out, run  # a line of its own
    assert (repo.git("branch", "--list", "old-idea") != "") == kept


def test_the_abandon_question_says_what_happens_in_the_main_checkout(workflow, fake_gh):
    workflow.git("push", "-q", "-u", "origin", "feature")
    fake_gh.add_pr("feature")
    run = on_a_terminal("ops", "abandon", cwd=workflow.path, answer="n", columns=200)
    assert (
        "Abandon feature? Switches the main checkout to main, closes its pull request #1, deletes origin/feature "
        "and deletes the local branch. [y/N]"
    ) in run.out, run
    assert workflow.git("branch", "--show-current") == "feature"
