"""`vr ops pr`: create the pull request, then say it is up to date."""

from vr_cli import vr


def test_pr_prints_its_result(workflow, fake_gh):
    run = vr("ops", "pr", "--no-lint", "--json", cwd=workflow.path)
    assert run.json() == {
        "url": "https://github.test/owner/repo/pull/1",
        "created": True,
        "updated": False,
    }, run
    run = vr("ops", "pr", "--no-lint", cwd=workflow.path)
    assert run.out == "pull request up to date: https://github.test/owner/repo/pull/1\n", run
