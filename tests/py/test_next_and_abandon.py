"""Starting the next branch and abandoning one, with real git, the fake gh and fake agents."""

import json
import os
import re

import pytest
import vantorel
from repos import run_git

ops = vantorel.ops
git = vantorel.engine.git

MESSAGE = json.dumps({"title": "wrap up", "body": "done"})
WORDS = "[a-z]+-[a-z]+"  # the word lists themselves are checked in the C++ units


@pytest.fixture
def feature(repo, fake_agents, fake_gh):
    fake_agents.script(f"printf '%s' '{MESSAGE}'")
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature work", {"feature.txt": "f\n"})
    return repo


def name_schema(repo, schema):
    (repo.path / ".vr").mkdir(exist_ok=True)
    (repo.path / ".vr/config.yaml").write_text(f'branch_names: {{schema: "{schema}"}}\n')


def test_next_refuses_the_default_branch(repo, fake_agents, fake_gh):
    repo.write("dirty.txt", "x")
    with pytest.raises(RuntimeError, match="^cannot run next from main$"):
        ops.py_next_branch(str(repo))
    assert repo.git("log", "-1", "--format=%s") == "initial"


def test_next_names_the_branch_from_the_wave(feature, fake_gh):
    result = ops.py_next_branch(str(feature), wave_name="Search UI")
    assert re.fullmatch(rf"dev\.search-ui\.\d{{8}}_\d{{4}}\.{WORDS}", result.new_branch)
    assert feature.git("branch", "--show-current") == result.new_branch
    assert feature.git("rev-parse", "--abbrev-ref", "@{upstream}") == f"origin/{result.new_branch}"
    assert feature.git("rev-parse", "origin/feature") == feature.git("rev-parse", "HEAD")


def test_a_taken_name_gets_more_words(feature, fake_gh):
    name_schema(feature, "{name}")
    feature.git("branch", "search-ui")
    result = ops.py_next_branch(str(feature), wave_name="Search UI", rebase=False)
    assert re.fullmatch(rf"search-ui\.{WORDS}", result.new_branch)


def test_the_hint_is_the_worktree_name_or_the_branch(repo, fake_agents, fake_gh):
    fake_agents.script(f"printf '%s' '{MESSAGE}'")
    worktree = str(repo.path) + ".feature-x"
    git.py_git_worktree_add(str(repo), worktree, "feature/x", "main")
    name_schema(repo, "{name}")
    run_git(worktree, "commit", "-q", "--allow-empty", "-m", "w")
    (repo.path.parent / "app.feature-x" / ".vr").mkdir()
    (repo.path.parent / "app.feature-x" / ".vr/config.yaml").write_text('branch_names: {schema: "{name}"}\n')
    assert ops.py_next_branch(worktree).new_branch == "feature-x"
    repo.git("checkout", "-q", "-b", "topic")
    assert ops.py_next_branch(str(repo)).new_branch.startswith("topic.")


def test_next_finalizes_the_open_pr(feature, fake_gh):
    feature.git("push", "-q", "-u", "origin", "feature")
    fake_gh.add_pr("feature")
    ops.py_next_branch(str(feature))
    pr = fake_gh.state["prs"][0]
    assert (pr["title"], pr["body"]) == ("wrap up", "done")
    assert pr["auto_merge"] == {"subject": "wrap up", "body": "done"}


def test_block_waits_for_the_merge(feature, fake_gh):
    feature.git("push", "-q", "-u", "origin", "feature")
    fake_gh.add_pr("feature")
    fake_gh.update(merge_result="MERGED")
    assert ops.py_next_branch(str(feature), block=True).new_branch
    fake_gh.update(merge_result="CLOSED")
    fake_gh.add_pr(feature.git("branch", "--show-current"))
    with pytest.raises(RuntimeError, match="^PR closed without merge$"):
        ops.py_next_branch(str(feature), block=True)


def test_a_refused_auto_merge_fails(feature, fake_gh):
    feature.git("push", "-q", "-u", "origin", "feature")
    fake_gh.add_pr("feature")
    fake_gh.fail("pr merge")
    with pytest.raises(RuntimeError, match="^failed to enable auto-merge$"):
        ops.py_next_branch(str(feature))


def test_create_pr_opens_one_first(feature, fake_gh, fake_bin):
    fake_bin.add("xdg-open", "")
    ops.py_next_branch(str(feature), create_pr=True)
    (pr,) = fake_gh.state["prs"]
    assert pr["head"] == "feature" and pr["auto_merge"] is not None


def test_a_merged_pr_continues_from_the_synced_default_branch(feature, fake_gh):
    feature.git("push", "-q", "-u", "origin", "feature")
    fake_gh.add_pr("feature", state="MERGED")
    main_head = feature.git("rev-parse", "origin/main")
    result = ops.py_next_branch(str(feature), rebase=False)
    assert feature.git("rev-parse", f"{result.new_branch}") == main_head


def test_a_dirty_default_branch_stops_after_a_merged_pr(feature, fake_gh):
    fake_gh.add_pr("feature", state="MERGED")
    feature.write("untracked.txt", "x")
    with pytest.raises(RuntimeError, match="^working tree dirty; sync aborted$"):
        ops.py_next_branch(str(feature))


@pytest.fixture
def abandoned(repo, fake_gh):
    worktree = str(repo.path) + ".doomed"
    git.py_git_worktree_add(str(repo), worktree, "doomed", "main")
    run_git(worktree, "commit", "-q", "--allow-empty", "-m", "w")
    run_git(worktree, "push", "-q", "-u", "origin", "doomed")
    fake_gh.add_pr("doomed")
    return worktree


def test_abandon_refuses_uncommitted_work_without_force(repo, fake_gh, abandoned):
    (repo.path.parent / "app.doomed" / "wip.txt").write_text("wip")
    with pytest.raises(RuntimeError, match="^uncommitted changes; use --force$"):
        ops.py_abandon_branch(str(repo), "doomed")
    assert os.path.isdir(abandoned)
    assert fake_gh.state["prs"][0]["state"] == "OPEN"
    assert repo.git("ls-remote", "origin", "doomed") != ""
    assert ops.py_abandon_branch(str(repo), "doomed", force=True) is None
    assert not os.path.exists(abandoned)
    assert fake_gh.state["prs"][0]["state"] == "CLOSED"
    assert repo.git("ls-remote", "origin", "doomed") == ""
    assert repo.git("branch", "--list", "doomed") == ""


def test_abandon_the_current_branch_of_a_worktree(repo, fake_gh, abandoned):
    ops.py_abandon_branch(abandoned)
    assert not os.path.exists(abandoned)
    assert repo.git("branch", "--list", "doomed") == ""


def test_abandon_without_pr_or_remote_branch_still_removes(repo, fake_gh):
    worktree = str(repo.path) + ".local"
    git.py_git_worktree_add(str(repo), worktree, "local-only", "main")
    ops.py_abandon_branch(str(repo), "local-only")
    assert not os.path.exists(worktree)
    assert repo.git("branch", "--list", "local-only") == ""


def test_abandon_errors(repo, fake_gh):
    with pytest.raises(RuntimeError, match="^no branch named 'ghost' here$"):
        ops.py_abandon_branch(str(repo), "ghost")
    for branch in ("main", None):  # named, and as the current branch of the main checkout
        with pytest.raises(RuntimeError, match="^cannot abandon main, the default branch$"):
            ops.py_abandon_branch(str(repo), branch, force=True)
    assert repo.git("ls-remote", "--heads", "origin", "main") != ""
    assert fake_gh.calls() == []
    repo.git("checkout", "-q", "-b", "here")
    ops.py_abandon_branch(str(repo))  # the main checkout goes back to the default branch first
    assert repo.git("branch", "--show-current") == "main"
    assert repo.git("branch", "--list", "here") == ""
    repo.git("checkout", "-q", "--detach")
    with pytest.raises(RuntimeError, match="^not on a branch$"):
        ops.py_abandon_branch(str(repo))
