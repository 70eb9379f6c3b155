"""`vr ops land`: locally or through GitHub, from the flag or the configuration."""

import pytest
from vr_cli import assert_failed_cleanly, vr


@pytest.mark.parametrize(
    ("config", "args", "strategy"), [("", ["--local"], "local"), ("land: local\n", [], "local")]
)
def test_land_locally_from_the_flag_or_the_configuration(workflow, config, args, strategy):
    workflow.write(".vr/config.yaml", config)
    workflow.commit("config", {})
    run = vr("ops", "land", "--no-lint", "--json", *args, cwd=workflow.path)
    assert run.json() == {
        "merged": True,
        "how": "merged locally",
        "strategy": strategy,
        "branch": "feature",
        "default_branch": "main",
        "into": "main",
        "url": None,
        "origin_branch_kept": False,
    }, run
    assert workflow.git("branch", "--show-current") == "main"


def test_land_through_github_and_a_land_setting_it_does_not_know(workflow, fake_gh):
    workflow.git("push", "-q", "-u", "origin", "feature")
    fake_gh.add_pr("feature")
    run = vr("ops", "land", "--no-lint", cwd=workflow.path)
    url = "https://github.test/owner/repo/pull/1"
    assert (run.code, run.out) == (
        0,
        f"auto-merge enabled: GitHub merges {url} into main when checks pass\n",
    ), run

    workflow.write(".vr/config.yaml", "land: sideways\n")
    assert_failed_cleanly(
        vr("ops", "land", cwd=workflow.path), 1, "vr: the configuration's land is 'sideways'"
    )


def test_a_stacked_pull_request_says_it_merged_into_its_parent_not_main(workflow, fake_gh):
    workflow.git("push", "-q", "-u", "origin", "feature")
    fake_gh.add_pr("feature", base="parent")
    fake_gh.update(mergeable_now=True)
    run = vr("ops", "land", "--no-lint", "--json", cwd=workflow.path)
    assert (run.json()["merged"], run.json()["how"], run.json()["into"]) == (False, "merged", "parent"), run
    fake_gh.add_pr("feature", base="parent")
    run = vr("ops", "land", "--no-lint", cwd=workflow.path)
    url = "https://github.test/owner/repo/pull/2"
    assert run.out == f"merged into parent: {url} (its pull request is based on parent, not main)\n", run


def test_a_workflow_failure_is_one_line(workflow, fake_gh):
    workflow.write("loose.txt", "not committed\n")
    run = vr("--quiet", "ops", "land", "--strict", cwd=workflow.path)
    assert_failed_cleanly(run, 1, "vr: uncommitted changes; commit, stash, or rerun without --strict\n")
    assert run.err.count("\n") == 1


def test_a_refused_merge_shows_the_command_with_its_subject(workflow, fake_gh, fake_agents):
    workflow.git("push", "-q", "-u", "origin", "feature")
    fake_gh.add_pr("feature")
    fake_gh.fail("pr merge", stderr="GraphQL: Pull request is not mergeable")
    fake_agents.script("""printf '%s' '{"title": "add feature", "body": "why"}'""")
    run = vr("ops", "land", "--no-lint", cwd=workflow.path)
    assert_failed_cleanly(
        run, 1, "vr: command failed: gh pr merge 1 --squash --auto --subject add feature --body-file -\n"
    )
    assert "GraphQL: Pull request is not mergeable" in run.err
