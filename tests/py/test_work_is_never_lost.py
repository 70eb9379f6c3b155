"""The workflows under ordinary git habits: whatever the user's git configuration, every
commit and every file version that existed before a call still exists after it, except
what the caller asked to remove. Each scenario runs under each configuration of the table;
the invariant is checked with one snapshot helper, not by looking at mechanisms."""

import json
import os
import shutil
import subprocess
import sys

import pytest
import vantorel
from repos import make_repo, run_git
from work_snapshot import snapshot

ops = vantorel.ops
git = vantorel.engine.git

MESSAGE = json.dumps({"title": "wrap up", "body": ""})

NOISY_HOOK = "#!/bin/sh\necho 'hook says hello'\necho 'hook complains' >&2\n"
EXTERNAL_DIFF = "#!/bin/sh\necho 'an external diff tool was here'\n"

# How people set git up. Every scenario below must hold under each of them.
CONFIGS = {
    "plain": "",
    "untracked files hidden": "[status]\n\tshowUntrackedFiles = no\n",
    "push.default nothing": "[push]\n\tdefault = nothing\n",
    "push.default matching": "[push]\n\tdefault = matching\n",
    "pull rebases, rebase autostashes": "[pull]\n\trebase = true\n[rebase]\n\tautoStash = true\n",
    "quoted paths, colour, external diff": (
        "[core]\n\tquotePath = true\n[color]\n\tui = always\n[diff]\n\tnoprefix = true\n\texternal = {external}\n"
    ),
    "submodules ignored in diffs": "[diff]\n\tignoreSubmodules = all\n",
    "an alias and noisy hooks": "[alias]\n\tst = status\n\tpushy = push --force\n[core]\n\thooksPath = {hooks}\n",
}


@pytest.fixture(params=list(CONFIGS))
def git_config(request, tmp_path):
    hooks = tmp_path / "hooks"
    hooks.mkdir()
    for name in ("post-checkout", "post-commit", "post-merge", "post-rewrite", "pre-push"):
        (hooks / name).write_text(NOISY_HOOK)
        (hooks / name).chmod(0o755)
    external = tmp_path / "external-diff"
    external.write_text(EXTERNAL_DIFF)
    external.chmod(0o755)
    text = CONFIGS[request.param].format(hooks=hooks, external=external)
    with open(os.environ["GIT_CONFIG_GLOBAL"], "a") as config:
        config.write(text)
    return request.param


@pytest.fixture
def work(tmp_path, git_config, fake_agents, fake_gh):
    """A clone with a bare origin, a second clone for a collaborator, and a feature branch
    with one pushed commit."""
    fake_agents.script(f"printf '%s' '{MESSAGE}'")
    base = tmp_path / "work"
    base.mkdir()
    repo = make_repo(base)
    collaborator = base / "collaborator"
    run_git(base, "clone", "-q", str(repo.origin), str(collaborator))
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature work", {"feature.txt": "f\n", "café.txt": "accents\n"})
    repo.git("push", "-q", "-u", "origin", "feature")
    repo.collaborator = collaborator
    return repo


def everything(repo, *more):
    return snapshot(repo.path, repo.origin, repo.collaborator, *more)


def collaborator_pushes(repo, branch, name):
    run_git(repo.collaborator, "fetch", "-q", "origin")
    run_git(repo.collaborator, "checkout", "-q", "-B", branch, f"origin/{branch}")
    (repo.collaborator / name).write_text("theirs\n")
    run_git(repo.collaborator, "add", name)
    run_git(repo.collaborator, "commit", "-q", "-m", f"collaborator adds {name}")
    run_git(repo.collaborator, "push", "-q", "origin", branch)
    return run_git(repo.collaborator, "rev-parse", "HEAD")


def linked_worktree(repo, branch, name):
    path = repo.path.parent / f"{repo.path.name}.{name}"
    repo.git("worktree", "add", "-q", str(path), branch)
    return path


def test_a_local_land_is_published_before_the_branch_leaves_origin(work):
    before = everything(work)
    ops.py_land(str(work), local=True, lint=False)
    assert work.git("rev-parse", "main") == work.git("rev-parse", "origin/main")
    assert work.git("ls-remote", "--heads", "origin", "feature") == ""
    # The next sync must find nothing to discard.
    assert git.py_git_sync_main(str(work)) is True
    before.assert_kept_in(everything(work))
    assert "feature.txt" in work.git("ls-tree", "--name-only", "origin/main")


def test_a_local_land_from_a_linked_worktree_leaves_the_main_checkout_alone(work):
    work.git("checkout", "-q", "main")
    feature = linked_worktree(work, "feature", "feature")
    work.write("draft.md", "never committed\n")  # in the main checkout, where main is
    run_git(feature, "commit", "-q", "--allow-empty", "-m", "more work")
    before = everything(work)
    ops.py_land(str(feature), local=True, lint=False)
    assert (work.path / "draft.md").read_text() == "never committed\n"
    assert work.git("rev-parse", "main") == work.git("rev-parse", "origin/main")
    assert work.git("log", "-1", "--format=%s", "main") == "Merge feature"
    before.assert_kept_in(everything(work))


def test_a_local_land_that_cannot_publish_keeps_origins_branch(work, tmp_path):
    # A collaborator's push reaches origin's main just before ours does.
    raced = tmp_path / "raced"
    collaborator = work.collaborator
    hook = work.path / work.git("rev-parse", "--git-path", "hooks") / "pre-push"
    hook.parent.mkdir(exist_ok=True)
    hook.write_text(
        "#!/bin/sh\n"
        "unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE\n"
        f"if grep -q refs/heads/main && [ ! -e '{raced}' ]; then\n"
        f"  touch '{raced}'\n"
        f"  cd '{collaborator}' && git pull -q && echo theirs > theirs.txt && git add theirs.txt\n"
        "  git commit -q -m 'collaborator' && git push -q origin HEAD:main\n"
        "fi >&2\n"
    )
    hook.chmod(0o755)
    before = everything(work)
    with pytest.raises(
        RuntimeError,
        match="^merged feature into the local main, but could not push it .*; origin/feature is kept$",
    ):
        ops.py_land(str(work), local=True, lint=False)
    assert raced.exists()
    assert run_git(work.origin, "rev-parse", "feature") == work.git("rev-parse", "origin/feature")
    # The merge waits on the local main, and no sync throws it away.
    assert work.git("log", "-1", "--format=%s", "main") == "Merge feature"
    assert git.py_git_sync_main(str(work)) is False
    before.assert_kept_in(everything(work))


def test_a_sync_never_discards_commits_only_on_the_local_main(work):
    work.git("checkout", "-q", "main")
    work.commit("landed here only", {"local.txt": "l\n"})
    collaborator_pushes(work, "main", "theirs.txt")
    before = everything(work)
    assert git.py_git_sync_main(str(work)) is False
    feature = linked_worktree(work, "feature", "feature")
    with pytest.raises(RuntimeError, match="^main has commits that origin/main lacks; "):
        ops.py_create_or_update_pr(str(feature), lint=False)
    before.assert_kept_in(everything(work))


def test_never_committed_files_are_seen_whatever_status_shows(work):
    # A sync would overwrite an untracked draft with origin's file of the same name.
    work.git("checkout", "-q", "main")
    collaborator_pushes(work, "main", "draft.md")
    work.write("draft.md", "mine\n")
    assert git.py_git_sync_main(str(work)) is False
    assert (work.path / "draft.md").read_text() == "mine\n"
    (work.path / "draft.md").unlink()
    work.git("checkout", "-q", "feature")

    # Strict land and abandon refuse; a plain land commits the draft before clearing it.
    work.write("scratch/plan.md", "the plan\n")
    with pytest.raises(RuntimeError, match="^uncommitted changes; commit, stash, or rerun without --strict$"):
        ops.py_land(str(work), strict=True, local=True, lint=False)
    with pytest.raises(RuntimeError, match=r"^uncommitted changes; use --force$"):
        ops.py_abandon_branch(str(work))
    before = everything(work)
    ops.py_land(str(work), local=True, lint=False)
    before.assert_kept_in(everything(work))


def test_abandon_removes_only_the_named_worktree(work):
    work.git("checkout", "-q", "main")
    work.git("branch", "other", "feature")
    kept = linked_worktree(work, "feature", "wt")
    (kept / "keep.txt").write_text("keep\n")
    twin = work.path.parent / f"{work.path.name}.wt "  # differs only by a trailing blank
    work.git("worktree", "add", "-q", str(twin), "other")
    ops.py_abandon_branch(str(work), branch="other")
    assert not twin.exists()
    assert (kept / "keep.txt").read_text() == "keep\n"
    assert run_git(kept, "branch", "--show-current") == "feature"


def test_landing_a_detached_head_changes_nothing(work):
    run_git(work.path, "checkout", "-q", "--detach")
    run_git(work.path, "commit", "-q", "--allow-empty", "-m", "detached work")
    head = work.head()
    before = everything(work)
    with pytest.raises(RuntimeError, match="^not on a branch$"):
        git.py_git_land(str(work), "local")
    assert work.head() == head
    assert work.git("rev-parse", "main") == work.git("rev-parse", "origin/main")
    before.assert_kept_in(everything(work))


def test_clearing_scratch_spares_nested_repositories_and_worktrees(work):
    nested = work.path / "scratch" / "nested"
    nested.mkdir(parents=True)
    run_git(nested, "init", "-q")
    (nested / "history.txt").write_text("nested history\n")
    run_git(nested, "add", "history.txt")
    run_git(nested, "commit", "-q", "-m", "nested")
    work.git("branch", "parked", "main")
    work.git("worktree", "add", "-q", str(work.path / "scratch" / "parked"), "parked")
    work.write("scratch/notes.md", "notes\n")
    before = everything(work, nested)
    ops.py_land(str(work), local=True, lint=False)
    assert run_git(nested, "log", "--format=%s") == "nested"
    assert run_git(work.path / "scratch" / "parked", "branch", "--show-current") == "parked"
    assert not (work.path / "scratch" / "notes.md").exists()
    before.assert_kept_in(everything(work, nested))


def test_a_collaborators_push_is_never_overwritten(work):
    theirs = collaborator_pushes(work, "feature", "theirs.txt")
    work.git("fetch", "-q", "origin")  # an editor's background fetch
    work.write("mine.txt", "mine\n")
    before = everything(work)
    with pytest.raises(RuntimeError, match="^git error: git command failed: git push"):
        ops.py_commit_workflow(str(work), lint=False, push=True, create_draft_pr=False)
    # The same after a rebase this call made itself: the lease is what the branch held.
    collaborator_pushes(work, "main", "main-moved.txt")
    with pytest.raises(RuntimeError, match="^git error: git command failed: git push"):
        ops.py_rebase_with_recovery(str(work), "origin/main")
    assert run_git(work.origin, "rev-parse", "feature") == theirs
    before.assert_kept_in(everything(work))


def test_operations_the_user_has_under_way_are_left_alone(work, fake_agents):
    work.git("checkout", "-q", "main")
    work.commit("ours", {"shared.txt": "ours\n"})
    work.git("checkout", "-q", "feature")
    work.commit("theirs", {"shared.txt": "theirs\n"})
    work.git("merge", "main", check=False)  # stops on the conflict
    merge_head = work.git("rev-parse", "MERGE_HEAD")
    with pytest.raises(RuntimeError, match="^a merge is in progress; finish or abort it first$"):
        ops.py_rebase_with_recovery(str(work), "origin/main")
    with pytest.raises(RuntimeError, match="^unresolved conflicts; resolve them before committing$"):
        ops.py_commit_workflow(str(work), lint=False)
    assert git.py_git_rebase(str(work), "main").success is False
    assert work.git("rev-parse", "MERGE_HEAD") == merge_head
    assert "<<<<<<<" in (work.path / "shared.txt").read_text()
    assert fake_agents.calls() == []


def test_a_started_rebase_is_always_ended(work, fake_bin):
    """Even when the query for conflicted files fails after git stopped."""
    real_git = shutil.which("git")
    work.git("checkout", "-q", "main")
    work.commit("ours", {"shared.txt": "ours\n"})
    work.git("checkout", "-q", "feature")
    work.commit("theirs", {"shared.txt": "theirs\n"})
    head = work.head()
    fake_bin.add(
        "git", f'case "$*" in *diff-filter=U*) echo broken >&2; exit 1;; esac\nexec {real_git} "$@"\n'
    )
    with pytest.raises(RuntimeError, match="^git command failed: git diff --name-only --diff-filter=U"):
        git.py_git_rebase(str(work), "main")
    assert not os.path.exists(work.git("rev-parse", "--git-path", "rebase-merge"))
    assert work.head() == head


def test_abandon_keeps_origins_branch_when_it_holds_others_work(work):
    theirs = collaborator_pushes(work, "feature", "theirs.txt")
    work.git("checkout", "-q", "main")
    linked_worktree(work, "feature", "feature")
    ops.py_abandon_branch(str(work), branch="feature")
    assert work.git("branch", "--list", "feature") == ""
    assert run_git(work.origin, "rev-parse", "feature") == theirs


def test_abandon_moves_pull_requests_stacked_on_the_branch(repo, fake_agents, fake_gh):
    repo.git("checkout", "-q", "-b", "feature")
    repo.git("push", "-q", "-u", "origin", "feature")
    fake_gh.add_pr("feature")
    child = fake_gh.add_pr("child", base="feature")
    repo.git("checkout", "-q", "main")
    linked_worktree(repo, "feature", "feature")
    ops.py_abandon_branch(str(repo), branch="feature")
    prs = {pr["number"]: pr for pr in fake_gh.state["prs"]}
    assert (prs[child["number"]]["base"], prs[child["number"]]["state"]) == ("main", "OPEN")
    assert repo.git("ls-remote", "--heads", "origin", "feature") == ""


def test_a_local_land_moves_pull_requests_stacked_on_the_branch(repo, fake_agents, fake_gh):
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature work", {"f.txt": "f\n"})
    repo.git("push", "-q", "-u", "origin", "feature")
    child = fake_gh.add_pr("child", base="feature")
    ops.py_land(str(repo), local=True, lint=False)
    (pr,) = [pr for pr in fake_gh.state["prs"] if pr["number"] == child["number"]]
    assert pr["base"] == "main"


@pytest.mark.parametrize("workflow", ["land", "next"])
def test_a_pull_request_github_will_not_auto_merge_is_merged_at_once(
    repo, fake_agents, fake_gh, fake_bin, workflow
):
    fake_bin.add("xdg-open", "")
    fake_agents.script(f"printf '%s' '{MESSAGE}'")
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature work", {"f.txt": "f\n"})
    repo.git("push", "-q", "-u", "origin", "feature")
    fake_gh.add_pr("feature")
    fake_gh.update(mergeable_now=True)
    if workflow == "land":
        assert ops.py_land(str(repo), lint=False).merged is True
    else:
        ops.py_next_branch(str(repo), block=True)
    (pr,) = fake_gh.state["prs"]
    assert pr["state"] == "MERGED"
    assert pr["merged"]["subject"] == "wrap up"


def test_documents_are_read_only_from_inside_the_repository(repo, tmp_path, isolated_home):
    (isolated_home / "secret.md").write_text("the user's private notes")
    (repo.path / "scratch").mkdir()
    os.symlink("../..", repo.path / "scratch" / "ref")
    os.symlink(isolated_home / "secret.md", repo.path / "LINKED.md")
    (repo.path / "roadmap").mkdir()
    prompt = vantorel.engine.py_gather_context(str(repo), wave="../../../home").format()
    prompt += vantorel.engine.py_gather_context(str(repo), area=str(isolated_home / "x" / "y")).format()
    assert "private notes" not in prompt


def test_worktree_listing_is_read_without_trimming(tmp_path):
    base = tmp_path / "w"
    base.mkdir()
    repo = make_repo(base)
    odd = base / "app.line\nbreak"
    repo.git("worktree", "add", "-q", "-b", "odd", str(odd))
    ops.py_abandon_branch(str(repo), branch="odd", force=True)
    assert not odd.exists()
    assert (
        subprocess.run(
            ["git", "-C", str(repo.path), "branch", "--list", "odd"], capture_output=True, text=True
        ).stdout
        == ""
    )


# Branches, worktrees and remotes as people make them.


def test_a_branch_made_from_origin_main_never_lands_on_main(work):
    work.git("checkout", "-q", "-b", "from-remote", "origin/main")
    work.write("mine.txt", "mine\n")
    main = run_git(work.origin, "rev-parse", "main")
    before = everything(work)
    ops.py_commit_workflow(str(work), lint=False, push=True, create_draft_pr=False)
    assert run_git(work.origin, "rev-parse", "main") == main
    assert run_git(work.origin, "rev-parse", "from-remote") == work.head()
    before.assert_kept_in(everything(work))


def test_a_local_land_from_a_linked_worktree_keeps_staged_work_in_the_main_checkout(work):
    work.git("checkout", "-q", "main")
    feature = linked_worktree(work, "feature", "feature")
    work.write("staged.txt", "staged, never committed\n")
    work.git("add", "staged.txt")
    before = everything(work)
    with pytest.raises(RuntimeError, match="has uncommitted changes"):
        ops.py_land(str(feature), local=True, lint=False)
    assert work.git("diff", "--cached", "--name-only") == "staged.txt"
    before.assert_kept_in(everything(work))


def test_a_stacked_branch_with_a_slash_lands_on_its_own(work):
    work.git("checkout", "-q", "--track", "-b", "stack/part-2")  # tracks its parent, feature
    work.commit("part 2", {"part2.txt": "2\n"})
    parent = run_git(work.origin, "rev-parse", "feature")
    before = everything(work)
    ops.py_land(str(work), local=True, lint=False)
    assert run_git(work.origin, "rev-parse", "feature") == parent
    assert "part2.txt" in work.git("ls-tree", "--name-only", "origin/main")
    before.assert_kept_in(everything(work))


def test_a_default_branch_named_master_without_origin_head(work):
    work.git("remote", "set-head", "origin", "--delete")
    work.git("branch", "-m", "main", "master")
    work.git("push", "-q", "origin", "master")
    run_git(work.origin, "symbolic-ref", "HEAD", "refs/heads/master")
    work.git("checkout", "-q", "master")
    work.write("wip.txt", "uncommitted\n")
    before = everything(work)
    with pytest.raises(RuntimeError, match="^cannot land master, the default branch$"):
        ops.py_land(str(work), local=True, lint=False)
    assert work.git("status", "--porcelain", "--untracked-files=all") == "?? wip.txt"
    before.assert_kept_in(everything(work))


def test_an_agent_that_switches_branches_stops_the_workflow(work, fake_agents):
    fake_agents.script(f"git checkout -q main; printf '%s' '{MESSAGE}'")
    work.write("mine.txt", "mine\n")
    main = run_git(work.origin, "rev-parse", "main")
    before = everything(work)
    with pytest.raises(RuntimeError, match="^stopped after the agent writing the commit message: "):
        ops.py_land(str(work), local=True, lint=False)
    assert run_git(work.origin, "rev-parse", "main") == main
    before.assert_kept_in(everything(work))


def test_a_collaborators_push_during_a_local_land_is_kept(work):
    hook = work.path / work.git("rev-parse", "--git-path", "hooks") / "pre-push"
    hook.parent.mkdir(exist_ok=True)
    hook.write_text(
        "#!/bin/sh\n"
        "unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE\n"
        f"if grep -q refs/heads/main; then cd '{work.collaborator}' && git fetch -q origin &&\n"
        "  git checkout -q -B feature origin/feature && echo theirs > theirs.txt && git add theirs.txt &&\n"
        "  git commit -q -m theirs && git push -q origin feature; fi >&2\n"
    )
    hook.chmod(0o755)
    before = everything(work)
    ops.py_land(str(work), local=True, lint=False)
    assert run_git(work.origin, "log", "-1", "--format=%s", "feature") == "theirs"
    before.assert_kept_in(everything(work))


def test_a_git_alias_that_exports_git_dir(work):
    work.git("checkout", "-q", "main")
    feature = linked_worktree(work, "feature", "feature")
    work.git("config", "alias.vrland", "!vr-land")
    script = feature.parent / "bin" / "vr-land"
    script.parent.mkdir(exist_ok=True)
    script.write_text(
        f"#!{sys.executable}\nimport vantorel\nvantorel.ops.py_land('.', local=True, lint=False)\n"
    )
    script.chmod(0o755)
    before = everything(work)
    env = dict(os.environ, PATH=f"{script.parent}{os.pathsep}{os.environ['PATH']}")
    subprocess.run(["git", "vrland"], cwd=feature, env=env, check=True, capture_output=True, timeout=60)
    assert run_git(work.origin, "log", "-1", "--format=%s", "main") == "Merge feature"
    before.assert_kept_in(everything(work))


def test_a_stacked_branch_after_its_parents_squash_merge(work, fake_agents, fake_gh, tmp_path):
    fake_gh.add_pr("feature", headRefOid=work.head())
    child = ops.py_next_branch(str(work), rebase=False).new_branch  # records where feature stood
    work.commit("child work", {"feature.txt": "f\nmore\n"})
    own = work.head()
    run_git(work.collaborator, "fetch", "-q", "origin")
    run_git(work.collaborator, "checkout", "-q", "-B", "main", "origin/main")
    run_git(work.collaborator, "merge", "-q", "--squash", "origin/feature")
    run_git(work.collaborator, "commit", "-q", "-m", "feature (#1)")
    run_git(work.collaborator, "push", "-q", "origin", "main")
    prs = fake_gh.state["prs"]
    prs[0]["state"] = "MERGED"
    fake_gh.update(prs=prs)
    fake_agents.script("echo no agent may run >&2; exit 9")
    before = everything(work)
    ops.py_rebase_with_recovery(str(work), "origin/main")
    assert work.git("log", "--format=%s", "origin/main..HEAD").splitlines() == ["child work"]
    assert run_git(work.origin, "rev-parse", child) == work.head()
    before.assert_kept_in(everything(work), rewritten=[own])


# --- what the workflows refuse first, and what a commit leaves of the index ---


def test_a_rebase_refuses_to_write_over_an_ignored_local_file(work):
    (work.path / ".git" / "info" / "exclude").write_text("settings.local\n")
    work.write("settings.local", "mine, never committed\n")
    collaborator_tracks = work.collaborator / "settings.local"
    run_git(work.collaborator, "checkout", "-q", "main")
    collaborator_tracks.write_text("theirs\n")
    run_git(work.collaborator, "add", "settings.local")
    run_git(work.collaborator, "commit", "-q", "-m", "track settings.local")
    run_git(work.collaborator, "push", "-q", "origin", "main")
    before = everything(work)
    with pytest.raises(
        RuntimeError, match=r"would overwrite files that are here but not committed \(settings.local\)"
    ):
        ops.py_rebase_with_recovery(str(work), "origin/main")
    assert (work.path / "settings.local").read_text() == "mine, never committed\n"
    before.assert_kept_in(everything(work))


def test_a_local_land_never_publishes_a_commit_made_on_main(work):
    work.git("checkout", "-q", "main")
    work.commit("made on main, never pushed", {"private.txt": "p\n"})
    feature = linked_worktree(work, "feature", "feature")
    origin_main = run_git(work.origin, "rev-parse", "main")
    before = everything(work)
    with pytest.raises(RuntimeError, match="^main has commits that origin/main lacks"):
        ops.py_land(str(feature), local=True, lint=False)
    assert run_git(work.origin, "rev-parse", "main") == origin_main
    before.assert_kept_in(everything(work))


def test_a_conflict_agent_that_skips_the_users_commit_changes_nothing(work, fake_agents):
    work.commit("ours", {"feature.txt": "ours\n"})
    work.git("push", "-q", "origin", "feature")
    run_git(work.collaborator, "checkout", "-q", "main")
    (work.collaborator / "feature.txt").write_text("theirs\n")
    run_git(work.collaborator, "add", "feature.txt")
    run_git(work.collaborator, "commit", "-q", "-m", "theirs")
    run_git(work.collaborator, "push", "-q", "origin", "main")
    # Skips whatever stops the rebase (feature.txt conflicts in both of the branch's commits).
    fake_agents.script("for i in 1 2 3; do GIT_EDITOR=true git rebase --skip 2>/dev/null; done; true")
    head, pushed = work.head(), run_git(work.origin, "rev-parse", "feature")
    before = everything(work)
    with pytest.raises(RuntimeError, match=r"^the rebase onto origin/main dropped commits of the branch"):
        ops.py_rebase_with_recovery(str(work), "origin/main")
    assert (work.head(), run_git(work.origin, "rev-parse", "feature")) == (head, pushed)
    before.assert_kept_in(everything(work))


def test_a_commit_that_does_not_happen_keeps_the_index_as_staged(work, fake_agents):
    work.write("feature.txt", "f\nstaged\n")
    work.git("add", "feature.txt")
    work.write("feature.txt", "f\nstaged\nnot staged\n")
    work.write("new.txt", "untracked\n")
    staged = work.git("diff", "--cached")
    fake_agents.script("exit 1")
    before = everything(work)
    with pytest.raises(RuntimeError, match="^agent failed"):
        ops.py_commit_workflow(str(work), lint=False)
    assert work.git("diff", "--cached") == staged
    assert work.git("ls-files", "--others", "--exclude-standard") == "new.txt"
    before.assert_kept_in(everything(work))


def test_next_after_the_merge_never_leaves_a_later_commit_behind(work, fake_gh):
    fake_gh.add_pr("feature", state="MERGED", headRefOid=work.head())
    work.commit("made after the merge", {"late.txt": "l\n"})
    before = everything(work)
    with pytest.raises(
        RuntimeError, match="^the pull request of feature was merged, but feature has commits"
    ):
        ops.py_next_branch(str(work))
    assert work.git("branch", "--show-current") == "feature"
    before.assert_kept_in(everything(work))


def test_a_stacked_pull_request_lands_on_its_parent_and_says_so(work, fake_gh):
    fake_gh.add_pr("feature", base="parent")
    fake_gh.update(mergeable_now=True)
    before = everything(work)
    report = vantorel._land(str(work), lint=False)
    assert (report["how"], report["into"], report["default_branch"]) == ("merged", "parent", "main")
    before.assert_kept_in(everything(work))
