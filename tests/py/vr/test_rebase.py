"""`vr ops rebase`: onto origin's default branch."""

from vr_cli import vr


def test_rebase_onto_the_default_branch(workflow):
    run = vr("ops", "rebase", "--no-push", "--json", cwd=workflow.path)
    assert run.json() == {
        "success": True,
        "onto": "origin/main",
        "pushed": False,
        "conflicts": [],
        "resolved_by_agent": False,
        "resolution": None,
    }, run
