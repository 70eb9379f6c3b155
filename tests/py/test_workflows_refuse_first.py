"""What the workflows must refuse before they change anything, because going on would lose
or publish the user's work: an ignored local file where a checkout, merge or rebase writes a
tracked one, commits on the local default branch that a local land would publish, commits
made after a pull request merged, a branch another worktree is rebasing. Each case checks
that the refusal names what is at stake and that nothing moved."""

import json

import pytest
import vantorel
from repos import run_git

ops = vantorel.ops

MESSAGE = json.dumps({"title": "wrap up", "body": ""})
LOCAL_SETTINGS = "local settings, never committed\n"


@pytest.fixture
def agents(fake_agents):
    fake_agents.script(f"printf '%s' '{MESSAGE}'")
    return fake_agents


def linked_worktree(repo, branch, name):
    path = repo.path.parent / f"{repo.path.name}.{name}"
    repo.git("worktree", "add", "-q", str(path), branch)
    return path


def ignore_locally(worktree, name):
    """`name` ignored by this clone only (as local settings are) and present, never committed."""
    exclude = run_git(worktree, "rev-parse", "--path-format=absolute", "--git-path", "info/exclude")
    with open(exclude, "a") as file:
        file.write(name + "\n")
    (worktree / name).write_text(LOCAL_SETTINGS)


def origin_starts_tracking(repo, tmp_path, name, branch="main"):
    """A collaborator commits `name` on origin's `branch`."""
    other = tmp_path / "collaborator"
    run_git(tmp_path, "clone", "-q", "-b", branch, str(repo.origin), str(other))
    (other / name).write_text("shared settings\n")
    run_git(other, "add", name)
    run_git(other, "commit", "-q", "-m", f"track {name}")
    run_git(other, "push", "-q", "origin", branch)


def heads(path):
    """The branches and where they are (a fetch may update what is known of origin)."""
    return run_git(path, "for-each-ref", "--format=%(refname) %(objectname)", "refs/heads")


# --- an ignored file where a tracked one would be written ---


def rebase_case(repo, tmp_path):
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature work", {"f.txt": "f\n"})
    origin_starts_tracking(repo, tmp_path, "settings.json")
    ignore_locally(repo.path, "settings.json")
    return (
        repo.path,
        lambda: ops.py_rebase_with_recovery(str(repo), "origin/main"),
        "rebasing onto origin/main",
    )


def local_land_case(repo, tmp_path):
    repo.git("branch", "feature")
    feature = linked_worktree(repo, "feature", "feature")
    (feature / "settings.json").write_text("the feature's settings\n")
    run_git(feature, "add", "settings.json")
    run_git(feature, "commit", "-q", "-m", "track settings")
    ignore_locally(repo.path, "settings.json")  # the main checkout, where main is merged into
    return (
        repo.path,
        lambda: ops.py_land(str(feature), local=True, lint=False),
        f"merging feature into main in {repo.path}",
    )


def next_after_merge_case(repo, tmp_path, fake_gh):
    repo.git("branch", "feature")
    feature = linked_worktree(repo, "feature", "feature")
    run_git(feature, "commit", "-q", "--allow-empty", "-m", "feature work")
    run_git(feature, "push", "-q", "-u", "origin", "feature")
    fake_gh.add_pr("feature", state="MERGED", headRefOid=run_git(feature, "rev-parse", "HEAD"))
    origin_starts_tracking(repo, tmp_path, "settings.json")
    ignore_locally(feature, "settings.json")
    return feature, lambda: ops.py_next_branch(str(feature)), "switching to origin/main"


def abandon_case(repo, tmp_path):
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature work", {"f.txt": "f\n"})
    repo.git("checkout", "-q", "main")
    repo.commit("track settings", {"settings.json": "shared\n"})
    repo.git("checkout", "-q", "feature")
    ignore_locally(repo.path, "settings.json")
    return (
        repo.path,
        lambda: ops.py_abandon_branch(str(repo), "feature", force=True),
        "switching the main checkout to main",
    )


@pytest.mark.parametrize(
    "case",
    [rebase_case, local_land_case, next_after_merge_case, abandon_case],
    ids=["rebase", "local land into the main checkout", "next after the merge", "abandon"],
)
def test_an_ignored_file_where_a_tracked_one_would_be_written_is_refused_first(
    repo, agents, fake_gh, tmp_path, case
):
    extra = {"fake_gh": fake_gh} if case is next_after_merge_case else {}
    worktree, call, operation = case(repo, tmp_path, **extra)
    before = heads(repo.path), heads(repo.origin), run_git(worktree, "status", "--porcelain")
    with pytest.raises(RuntimeError) as refused:
        call()
    assert str(refused.value) == (
        f"{operation} would overwrite files that are here but not committed (settings.json); "
        "move them away first; nothing was changed"
    )
    assert (worktree / "settings.json").read_text() == LOCAL_SETTINGS
    assert (heads(repo.path), heads(repo.origin), run_git(worktree, "status", "--porcelain")) == before
    assert [call for call in fake_gh.calls() if call[:2] == ["pr", "close"]] == []


# --- a local land never publishes what main holds unpublished ---


@pytest.mark.parametrize("where", ["main checkout", "linked worktree"])
def test_a_local_land_refuses_commits_on_main_that_origin_lacks(repo, agents, where):
    repo.commit("local only, never pushed", {"private.txt": "p\n"})
    main_commit = repo.head()
    if where == "main checkout":
        repo.git("checkout", "-q", "-b", "feature", "origin/main")
        repo.commit("feature work", {"f.txt": "f\n"})
        worktree = repo.path
    else:
        repo.git("branch", "feature", "origin/main")
        worktree = linked_worktree(repo, "feature", "feature")
        run_git(worktree, "commit", "-q", "--allow-empty", "-m", "feature work")
    origin_before = heads(repo.origin)
    with pytest.raises(RuntimeError) as refused:
        ops.py_land(str(worktree), local=True, lint=False)
    assert str(refused.value).startswith(
        f"main has commits that origin/main lacks ({main_commit[:7]} local only, never pushed); "
        "a local land would publish them"
    )
    assert heads(repo.origin) == origin_before
    assert repo.git("rev-parse", "main") == main_commit


# --- next on a branch whose pull request merged ---


@pytest.fixture
def merged(repo, agents, fake_gh):
    """feature pushed, and its pull request merged at that commit."""
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature work", {"f.txt": "f\n"})
    repo.git("push", "-q", "-u", "origin", "feature")
    fake_gh.add_pr("feature", state="MERGED", headRefOid=repo.head())
    return repo


def test_next_refuses_a_commit_made_after_the_merge(merged):
    late = merged.commit("fix made after the merge", {"late.txt": "l\n"})
    before = heads(merged.path), heads(merged.origin)
    with pytest.raises(RuntimeError) as refused:
        ops.py_next_branch(str(merged))
    assert str(refused.value).startswith(
        "the pull request of feature was merged, but feature has commits it did not take "
        f"({late[:7]} fix made after the merge)"
    )
    assert (heads(merged.path), heads(merged.origin)) == before
    assert merged.git("branch", "--show-current") == "feature"


def test_next_refuses_uncommitted_changes_before_leaving_the_branch(merged):
    merged.write("f.txt", "edited after the merge\n")
    with pytest.raises(RuntimeError, match="^working tree dirty; sync aborted$"):
        ops.py_next_branch(str(merged))
    assert merged.git("branch", "--show-current") == "feature"
    assert (merged.path / "f.txt").read_text() == "edited after the merge\n"


# --- abandon checks everything before it closes or deletes anything ---


def test_abandon_refuses_a_branch_being_rebased_in_another_worktree(repo, agents, fake_gh):
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature edits README", {"README.md": "# feature\n"})
    repo.git("push", "-q", "-u", "origin", "feature")
    repo.git("checkout", "-q", "main")
    repo.commit("main edits README", {"README.md": "# main\n"})
    feature = linked_worktree(repo, "feature", "feature")
    run_git(feature, "rebase", "main", check=False)  # stops on the conflict, HEAD detached
    fake_gh.add_pr("feature")
    origin_before = heads(repo.origin)
    with pytest.raises(RuntimeError, match=f"^feature is being rebased or bisected in {feature}"):
        ops.py_abandon_branch(str(repo), "feature", force=True)
    assert heads(repo.origin) == origin_before
    assert [call for call in fake_gh.calls() if call[:2] == ["pr", "close"]] == []
    assert fake_gh.state["prs"][0]["state"] == "OPEN"


# --- the stack record follows a renamed branch and goes with it ---


def test_a_renamed_child_keeps_its_stack_record_and_landing_removes_it(repo, fake_agents, fake_gh, tmp_path):
    fake_agents.script(f"printf '%s' '{MESSAGE}'")
    repo.git("checkout", "-q", "-b", "parent")
    repo.commit("parent one", {"shared.txt": "one\n"})
    repo.git("push", "-q", "-u", "origin", "parent")
    child = ops.py_next_branch(str(repo), rebase=False).new_branch
    repo.commit("child work", {"shared.txt": "one\nchild\n"})
    repo.git("branch", "-m", child, "child-renamed")
    # The parent moved on after the child started, then was squash-merged on GitHub: only
    # the recorded tip tells where the child's own commits begin.
    other = tmp_path / "github"
    run_git(tmp_path, "clone", "-q", "-b", "parent", str(repo.origin), str(other))
    (other / "more.txt").write_text("more\n")
    run_git(other, "add", "more.txt")
    run_git(other, "commit", "-q", "-m", "parent two")
    run_git(other, "push", "-q", "origin", "parent")
    run_git(other, "checkout", "-q", "main")
    run_git(other, "merge", "-q", "--squash", "origin/parent")
    run_git(other, "commit", "-q", "-m", "parent (#1)")
    run_git(other, "push", "-q", "origin", "main")
    fake_gh.add_pr("parent", state="MERGED", headRefOid=run_git(other, "rev-parse", "origin/parent"))
    fake_agents.script("echo the agent was started >&2; exit 9")  # a plain rebase would conflict
    ops.py_rebase_with_recovery(str(repo), "origin/main", push=False)
    assert repo.git("log", "--format=%s", "origin/main..HEAD").splitlines() == ["child work"]
    # Its record has served; the one left under the old name goes with it.
    assert repo.git("for-each-ref", "refs/vantorel/") == ""
    assert repo.git("config", "--get-regexp", "vantorelparent", check=False) == ""
