"""`vr ops next`: the next branch, and what gh said when it failed."""

from vr_cli import assert_failed_cleanly, vr


def test_next_prints_the_new_branch(workflow, fake_gh):
    assert vr("ops", "pr", "--no-lint", cwd=workflow.path).code == 0
    run = vr("ops", "next", "--no-rebase", "--json", "--wave", "search", cwd=workflow.path)
    new_branch = run.json()["new_branch"]
    assert ".search." in new_branch and workflow.git("branch", "--show-current") == new_branch
    assert fake_gh.state["prs"][0]["auto_merge"] is not None


def test_what_git_or_gh_said_is_shown_under_the_error(workflow, fake_gh):
    fake_gh.fail("pr list", stderr="error connecting to api.github.com\ncheck your internet connection")
    run = vr("--quiet", "ops", "next", cwd=workflow.path)
    assert_failed_cleanly(run, 1, "vr: gh command failed: gh pr list --head feature")
    assert run.err.endswith("\n  error connecting to api.github.com\n  check your internet connection\n"), run
