"""`vr ops commit`: what it committed, and push from the configuration."""

from vr_cli import vr


def test_commit_says_what_it_committed_and_takes_push_from_the_configuration(workflow):
    workflow.write("more.txt", "more\n")
    run = vr("ops", "commit", "--no-lint", cwd=workflow.path)
    assert (run.code, run.out) == (0, "committed: vr commit: add feature\n"), run
    assert "vr: agent claude running (read-only)\n" in run.err  # it only writes the message
    assert workflow.git("ls-remote", "origin", "feature") == ""

    workflow.write(".vr/config.yaml", "push: true\n")
    run = vr("ops", "commit", "--no-lint", "--json", "-m", "by hand", cwd=workflow.path)
    assert run.json() == {"committed": True, "subject": "by hand", "pushed": True}, run
    assert workflow.git("ls-remote", "origin", "feature").startswith(workflow.head())

    run = vr("ops", "commit", "--no-lint", "--no-push", cwd=workflow.path)
    assert (run.code, run.out) == (0, "nothing to commit\n"), run


def test_quiet_and_debug_after_a_workflow(workflow):
    workflow.write("more.txt", "more\n")
    run = vr("ops", "commit", "--no-lint", "-m", "by hand", "-q", cwd=workflow.path)
    assert (run.code, run.out, run.err) == (0, "committed: by hand\n", ""), run
    run = vr("ops", "commit", "--no-lint", "--debug", "--quiet", cwd=workflow.path)
    assert (run.code, run.out, run.err) == (0, "nothing to commit\n", ""), run
