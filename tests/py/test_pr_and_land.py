"""The pull-request and land workflows against real git, the fake gh, fake agents and a
fake browser opener."""

import json
import os

import pytest
import vantorel
from repos import Repo, run_git, trust_config

ops = vantorel.ops
git = vantorel.engine.git

PR_MESSAGE = json.dumps({"title": "add search", "body": "## Usage\n\nsearch it"})


@pytest.fixture
def browser(fake_bin):
    fake_bin.add("xdg-open", "")
    return fake_bin


def opened(browser):
    return [call[1] for call in browser.calls() if call[0] == "xdg-open"]


@pytest.fixture
def feature(repo, fake_agents, fake_gh, browser):
    fake_agents.script(f"printf '%s' '{PR_MESSAGE}'")
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature work", {"feature.txt": "f\n"})
    return repo


def gh_commands(fake_gh):
    return [call[:2] for call in fake_gh.calls() if call != ["--version"]]


def test_pr_needs_gh(repo, fake_agents, monkeypatch, tmp_path):
    (repo.path / ".vr").mkdir()
    (repo.path / ".vr/config.yaml").write_text("lint_check: touch lint-ran\n")
    trust_config(repo.path)
    monkeypatch.setenv("PATH", "/usr/bin:/bin")
    with pytest.raises(RuntimeError, match="^gh CLI not found$"):
        ops.py_create_or_update_pr(str(repo))
    assert not (repo.path / "lint-ran").exists()


def test_pr_created_with_agent_message_and_opened(feature, fake_gh, fake_agents, browser):
    feature.write("pending.txt", "p\n")
    result = ops.py_create_or_update_pr(str(feature))
    (pr,) = fake_gh.state["prs"]
    assert (result.url, result.created, result.updated) == (pr["url"], True, False)
    assert (pr["title"], pr["body"], pr["base"], pr["isDraft"]) == (
        "add search",
        "## Usage\n\nsearch it",
        "main",
        False,
    )
    assert feature.git("status", "--porcelain") == ""
    assert feature.git("rev-parse", "origin/feature") == feature.head()
    assert opened(browser) == [pr["url"]]
    prompts = [call["args"][-1] for call in fake_agents.calls()]
    assert len(prompts) == 2  # the commit message, then the pull request's
    assert "Generate a PR title and body for the changes on this branch." in prompts[1]
    assert "diff --git a/feature.txt b/feature.txt" in prompts[1]


def test_open_pr_without_changes_is_left_alone(feature, fake_gh, fake_agents, browser):
    feature.git("push", "-q", "-u", "origin", "feature")
    pr = fake_gh.add_pr("feature")
    result = ops.py_create_or_update_pr(str(feature))
    assert (result.url, result.created, result.updated) == (pr["url"], False, False)
    assert fake_agents.calls() == []
    assert fake_gh.state["prs"][0]["title"] == "t"
    assert opened(browser) == [pr["url"]]


@pytest.mark.parametrize(("refresh", "draft"), [(True, False), (False, True)])
def test_open_pr_is_rewritten_when_asked_or_draft(feature, fake_gh, fake_agents, refresh, draft):
    feature.git("push", "-q", "-u", "origin", "feature")
    fake_gh.add_pr("feature", draft=draft)
    fake_gh.update(diff="diff --git a/x b/x\n+from gh\n")
    result = ops.py_create_or_update_pr(str(feature), refresh=refresh)
    assert (result.created, result.updated) == (False, True)
    pr = fake_gh.state["prs"][0]
    assert (pr["title"], pr["isDraft"]) == ("add search", False)
    (call,) = fake_agents.calls()
    assert "<vr:diff>\ndiff --git a/x b/x\n+from gh\n\n</vr:diff>" in call["args"][-1]


def test_a_branch_behind_is_rebased_before_the_pr(feature, fake_gh, tmp_path):
    other_path = tmp_path / "other"
    run_git(tmp_path, "clone", "-q", str(feature.origin), str(other_path))
    other = Repo(other_path, feature.origin)
    other.commit("upstream", {"up.txt": "u\n"})
    other.git("push", "-q", "origin", "main")
    ops.py_create_or_update_pr(str(feature))
    assert feature.git("rev-parse", "HEAD~1") == other.head()
    assert feature.git("rev-parse", "origin/feature") == feature.head()


def test_lint_false_skips_the_lint_fixer(feature, fake_gh):
    (feature.path / ".vr").mkdir()
    (feature.path / ".vr/config.yaml").write_text("lint_check: touch lint-ran\n")
    trust_config(feature.path)
    feature.git("add", ".vr")
    feature.git("commit", "-q", "-m", "config")
    ops.py_create_or_update_pr(str(feature), lint=False)
    assert not (feature.path / "lint-ran").exists()
    ops.py_create_or_update_pr(str(feature))
    assert (feature.path / "lint-ran").exists()


def test_a_dirty_main_checkout_stops_the_sync(repo, fake_gh, fake_agents):
    worktree = str(repo.path) + ".feature"
    git.py_git_worktree_add(str(repo), worktree, "feature", "main")
    repo.write("untracked.txt", "x")
    with pytest.raises(RuntimeError, match="^working tree dirty; sync aborted$"):
        ops.py_create_or_update_pr(worktree)


def test_land_strict_refuses_uncommitted_work_first(feature, fake_agents, fake_gh):
    feature.write("untracked.txt", "x")
    with pytest.raises(RuntimeError, match="^uncommitted changes; commit, stash, or rerun without --strict$"):
        ops.py_land(str(feature), strict=True)
    assert fake_agents.calls() == [] and gh_commands(fake_gh) == []


def test_land_on_a_detached_head(repo):
    repo.git("checkout", "-q", "--detach")
    with pytest.raises(RuntimeError, match="^not on a branch$"):
        ops.py_land(str(repo))


@pytest.mark.parametrize("local", [False, True])
def test_land_refuses_the_default_branch_before_anything_changes(repo, fake_agents, fake_gh, local):
    repo.commit("notes on main", {"scratch/plan.md": "plan\n"})
    repo.git("push", "-q", "origin", "main")
    repo.write("draft.txt", "never committed\n")
    head = repo.head()
    with pytest.raises(RuntimeError, match="^cannot land main, the default branch$"):
        ops.py_land(str(repo), local=local)
    assert repo.head() == head == repo.git("rev-parse", "origin/main")
    assert (repo.path / "scratch/plan.md").exists() and (repo.path / "draft.txt").exists()
    assert fake_agents.calls() == [] and gh_commands(fake_gh) == []


def test_land_locally(feature, fake_gh):
    feature.commit("scratch notes", {"scratch/plan.md": "plan\n", "scratch/deep/more.md": "m\n"})
    result = ops.py_land(str(feature), local=True)
    assert result.merged is True
    assert feature.git("branch", "--show-current") == "main"
    assert feature.git("log", "-1", "--format=%s") == "Merge feature"
    log = feature.git("log", "--format=%s", "-4").splitlines()
    assert "vr land: clear scratch/" in log
    assert not (feature.path / "scratch" / "plan.md").exists()
    assert feature.git("ls-remote", "origin", "feature") == ""


def test_land_through_the_pull_request(feature, fake_gh, browser):
    feature.git("push", "-q", "-u", "origin", "feature")
    pr = fake_gh.add_pr("feature", draft=True)
    assert ops.py_land(str(feature)).merged is True
    state = fake_gh.state["prs"][0]
    assert (state["title"], state["isDraft"]) == ("add search", False)
    assert state["auto_merge"] == {"subject": "add search", "body": "## Usage\n\nsearch it"}
    assert opened(browser) == [pr["url"]]
    merge = [call for call in fake_gh.calls() if call[:2] == ["pr", "merge"]]
    assert merge == [
        [
            "pr",
            "merge",
            str(pr["number"]),
            "--squash",
            "--auto",
            "--subject",
            "add search",
            "--body-file",
            "-",
        ]
    ]


def test_land_without_a_pr_fails_before_anything_changes(feature, fake_gh):
    feature.commit("notes", {"scratch/n.md": "n\n"})
    feature.write("draft.txt", "uncommitted\n")
    head = feature.head()
    with pytest.raises(RuntimeError, match="^no open PR found; run vr ops pr or use --create-pr$"):
        ops.py_land(str(feature))
    assert feature.head() == head
    assert feature.git("status", "--porcelain") == "?? draft.txt"
    asked = [call[:2] for call in fake_gh.calls() if call != ["--version"]]
    assert asked == [["auth", "status"], ["pr", "list"]]


def test_land_creates_the_pr_when_asked(feature, fake_gh, fake_agents):
    fake_gh.fail("pr create")
    with pytest.raises(RuntimeError, match="^command failed: gh pr create\nboom$"):
        ops.py_land(str(feature), create_pr=True)


@pytest.mark.parametrize(
    ("setup", "commits", "kept"),
    [("absent", 0, []), ("empty", 0, []), ("ignored", 0, ["u.md"]), ("tracked", 1, [])],
)
def test_scratch_clearing(feature, fake_gh, setup, commits, kept):
    feature.git("push", "-q", "-u", "origin", "feature")
    fake_gh.add_pr("feature")
    scratch = feature.path / "scratch"
    if setup != "absent":
        scratch.mkdir()
    if setup == "ignored":
        # Never committed, so nothing else keeps it: it stays.
        (scratch / "u.md").write_text("u")
        (feature.path / ".gitignore").write_text("scratch/\n")
        feature.git("add", ".gitignore")
        feature.git("commit", "-q", "-m", "ignore scratch")
    if setup == "tracked":
        feature.commit("tracked scratch", {"scratch/t.md": "t\n"})
    before = feature.head()
    ops.py_land(str(feature))
    clearing = feature.git("log", "--format=%s", f"{before}..HEAD")
    assert clearing.count("vr land: clear scratch/") == commits
    assert sorted(path.name for path in scratch.glob("*")) == kept


def test_scratch_links_are_removed_never_followed(feature, fake_gh, tmp_path):
    feature.git("push", "-q", "-u", "origin", "feature")
    fake_gh.add_pr("feature")
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "precious.md").write_text("keep me")
    (feature.path / "scratch").mkdir()
    os.symlink(outside, feature.path / "scratch" / "link")
    (feature.path / "scratch" / "note.md").write_text("n")
    ops.py_land(str(feature))
    assert (outside / "precious.md").read_text() == "keep me"
    assert not os.path.lexists(feature.path / "scratch" / "link")

    os.rmdir(feature.path / "scratch")
    os.symlink(outside, feature.path / "scratch")
    ops.py_land(str(feature))
    assert (outside / "precious.md").read_text() == "keep me"
    assert not os.path.lexists(feature.path / "scratch")


def test_land_a_worktree_by_name(repo, fake_agents, fake_gh, monkeypatch, tmp_path):
    fake_agents.script(f"printf '%s' '{PR_MESSAGE}'")
    worktree = str(repo.path) + ".feature-x"
    git.py_git_worktree_add(str(repo), worktree, "feature/x", "main")
    run_git(worktree, "commit", "-q", "--allow-empty", "-m", "work")
    run_git(worktree, "push", "-q", "-u", "origin", "feature/x")
    fake_gh.add_pr("feature/x")
    monkeypatch.chdir(tmp_path)
    assert ops.py_land(str(repo), worktree="feature/x").merged is True
    assert fake_gh.state["prs"][0]["auto_merge"] is not None
    with pytest.raises(RuntimeError, match="^worktree not found: nope$"):
        ops.py_land(str(repo), worktree="nope")
