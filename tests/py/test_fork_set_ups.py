"""The workflows in a fork set-up: the shared repository is upstream, the user's fork is
origin, and branches go to the fork. A collaborator's branch of the same name on the shared
repository, and an outside contributor's pull request from their own fork's branch of that
name, are someone else's: never pushed to, rewritten, edited, merged or closed."""

import json

import pytest
import vantorel
from repos import ForkSetUp

ops = vantorel.ops

MESSAGE = json.dumps({"title": "wrap up", "body": "done"})


@pytest.fixture
def forked(tmp_path, fake_agents, fake_gh, fake_bin):
    """The fork set-up with the user on feat, made from the collaborator's upstream/feat
    (which it tracks); gh's base repository is the shared one, of team."""
    fake_bin.add("xdg-open", "")
    fake_agents.script(f"printf '%s' '{MESSAGE}'")
    fake_gh.update(owner="team")
    setup = ForkSetUp(tmp_path)
    setup.app.git("checkout", "-q", "-b", "feat", "upstream/feat")
    assert setup.app.git("rev-parse", "--abbrev-ref", "feat@{upstream}") == "upstream/feat"
    return setup


@pytest.mark.parametrize(
    "push_remote_setting",
    [["remote.pushDefault", "origin"], ["branch.feat.pushRemote", "origin"]],
    ids=["pushDefault", "pushRemote"],
)
def test_a_commit_is_pushed_to_the_push_remote(forked, push_remote_setting):
    app = forked.app
    app.git("config", "--unset", "remote.pushDefault")
    app.git("config", *push_remote_setting)
    app.write("mine.txt", "mine\n")
    assert ops.py_commit_workflow(str(app), lint=False, push=True, create_draft_pr=False) is True
    assert forked.heads(forked.fork)["feat"] == app.head()
    assert forked.heads(forked.shared)["feat"] == forked.theirs
    assert app.git("rev-parse", "--abbrev-ref", "feat@{upstream}") == "upstream/feat"


def test_a_rebase_force_pushes_to_the_fork_and_never_rewrites_the_shared_branch(forked):
    app = forked.app
    app.git("push", "-q", "origin", "feat")  # published to the fork as the collaborator left it
    forked.collaborator.git("checkout", "-q", "main")
    forked.collaborator.commit("main moves", {"main.txt": "m\n"})
    forked.collaborator.git("push", "-q", "origin", "main")
    app.git("fetch", "-q", "upstream")
    ops.py_rebase_with_recovery(str(app), "upstream/main")
    assert app.git("log", "-1", "--format=%s") == "theirs" and app.head() != forked.theirs
    assert forked.heads(forked.fork)["feat"] == app.head()
    assert forked.heads(forked.shared)["feat"] == forked.theirs


def test_a_draft_pull_request_from_the_fork_names_its_owner(forked, fake_gh):
    outsiders = fake_gh.add_pr("feat", owner="outsider")
    forked.app.write("mine.txt", "mine\n")
    ops.py_commit_workflow(str(forked.app), lint=False, push=True, create_draft_pr=True)
    assert ["pr", "create", "--draft", "--fill", "--head", "me:feat"] in fake_gh.calls()
    theirs, mine = fake_gh.state["prs"]
    assert theirs == outsiders
    assert (mine["head"], mine["headRepositoryOwner"]["login"], mine["isDraft"]) == ("feat", "me", True)


@pytest.mark.parametrize(
    ("workflow", "failure"),
    [
        (lambda app: ops.py_land(app, lint=False), "^no open PR found; run vr ops pr or use --create-pr$"),
        (lambda app: ops.py_create_or_update_pr(app, refresh=True, lint=False), None),
        (lambda app: ops.py_next_branch(app), None),
        (lambda app: ops.py_abandon_branch(app, branch="feat", force=True), None),
    ],
    ids=["land", "pr", "next", "abandon"],
)
def test_an_outside_contributors_pull_request_of_the_same_branch_is_never_taken(
    forked, fake_gh, workflow, failure
):
    app = forked.app
    app.commit("mine", {"mine.txt": "mine\n"})
    app.git("push", "-q", "origin", "feat")
    outsiders = fake_gh.add_pr("feat", owner="outsider")
    if failure:
        with pytest.raises(RuntimeError, match=failure):
            workflow(str(app))
    else:
        workflow(str(app))
    assert fake_gh.state["prs"][0] == outsiders
    assert not [call for call in fake_gh.calls() if str(outsiders["number"]) in call]
    # A pull request it opened comes from the fork.
    for created in [call for call in fake_gh.calls() if call[:2] == ["pr", "create"]]:
        assert created[created.index("--head") + 1] == "me:feat"
    assert forked.heads(forked.shared)["feat"] == forked.theirs


def test_next_publishes_both_branches_to_the_fork_when_origin_is_the_shared_repository(
    tmp_path, fake_agents, fake_gh, fake_bin
):
    fake_agents.script(f"printf '%s' '{MESSAGE}'")
    fake_gh.update(owner="team")
    setup = ForkSetUp(tmp_path, shared_remote="origin", fork_remote="fork")
    app = setup.app
    app.git("checkout", "-q", "-b", "topic")  # tracks nothing
    app.write("mine.txt", "mine\n")
    new_branch = ops.py_next_branch(str(app)).new_branch
    assert {"topic", new_branch} <= set(setup.heads(setup.fork))
    assert set(setup.heads(setup.shared)) == {"main", "feat"}
    assert app.git("rev-parse", "--abbrev-ref", f"{new_branch}@{{upstream}}") == f"fork/{new_branch}"
