"""The git submodule: each primitive against real git with a bare origin, and the gh
primitives against the fake client."""

import os

import pytest
import vantorel
from repos import Repo, run_git

git = vantorel.engine.git


def raises_runtime(message):
    return pytest.raises(RuntimeError, match="^" + message.replace("(", r"\(").replace(")", r"\)") + "$")


def test_is_clean_counts_untracked_files(repo, tmp_path):
    assert git.py_git_is_clean(str(repo)) is True
    repo.write("new.txt", "x")
    assert git.py_git_is_clean(str(repo)) is False
    with raises_runtime("git command failed: git status --porcelain"):
        git.py_git_is_clean(str(tmp_path))


def test_rev_parse_resolves_and_fails_with_the_command(repo):
    assert git.py_git_rev_parse(str(repo), "HEAD") == repo.head()
    assert git.py_git_rev_parse(str(repo), "--git-dir") == ".git"  # rev-parse options only print
    with raises_runtime("git command failed: git rev-parse nope"):
        git.py_git_rev_parse(str(repo), "nope")


def test_default_branch_follows_origin_head(repo, tmp_path):
    assert git.py_git_get_default_branch(str(repo)) == "main"
    repo.git("checkout", "-q", "-b", "develop")
    repo.git("push", "-q", "origin", "develop")
    repo.git("remote", "set-head", "origin", "develop")
    assert git.py_git_get_default_branch(str(repo)) == "develop"
    lone = tmp_path / "lone"
    run_git(tmp_path, "init", "-q", str(lone))
    assert git.py_git_get_default_branch(str(lone)) == "main"


def test_create_branch_reports_what_was_checked_out(repo):
    info = git.py_git_create_branch(str(repo), "feature")
    assert (info.old_branch, info.old_head, info.new_branch) == ("main", repo.head(), "feature")
    assert repo.git("branch", "--show-current") == "feature"
    with raises_runtime("git command failed: git checkout -b feature"):
        git.py_git_create_branch(str(repo), "feature")


def test_stage_all_and_commit(repo):
    repo.write("a.txt", "a")
    git.py_git_stage_all(str(repo))
    assert repo.git("diff", "--cached", "--name-only") == "a.txt"
    git.py_git_commit(str(repo), "add a\n\nwith a body")
    assert repo.git("log", "-1", "--format=%B") == "add a\n\nwith a body"
    with raises_runtime("git command failed: git commit -F -"):
        git.py_git_commit(str(repo), "nothing here")
    # The message goes on stdin: no length limit, and a leading "-" is just text.
    repo.write("b.txt", "b")
    git.py_git_stage_all(str(repo))
    git.py_git_commit(str(repo), "-v\n\n" + "long body line\n" * 100_000)
    assert repo.git("log", "-1", "--format=%s") == "-v"
    assert len(repo.git("log", "-1", "--format=%b")) > 1_000_000


def test_pushes(repo):
    repo.git("checkout", "-q", "-b", "topic")
    repo.commit("topic work", {"t.txt": "t"})
    git.py_git_push_with_upstream(str(repo), "origin", "topic")
    assert run_git(repo.origin, "rev-parse", "topic") == repo.head()
    repo.commit("more", {"t.txt": "u"})
    git.py_git_push(str(repo))
    assert run_git(repo.origin, "rev-parse", "topic") == repo.head()
    repo.git("commit", "-q", "--amend", "-m", "rewritten")
    with pytest.raises(RuntimeError, match="^git command failed: git push$"):
        git.py_git_push(str(repo))
    git.py_git_push(str(repo), force_with_lease=True)
    assert run_git(repo.origin, "rev-parse", "topic") == repo.head()
    with raises_runtime("git command failed: git push -u nowhere topic"):
        git.py_git_push_with_upstream(str(repo), "nowhere", "topic")


def test_branch_deletion(repo):
    repo.git("branch", "old")
    repo.git("push", "-q", "origin", "old")
    git.py_git_delete_remote_branch(str(repo), "origin", "old")
    assert run_git(repo.origin, "branch", "--list", "old") == ""
    with raises_runtime("git command failed: git push origin --delete old"):
        git.py_git_delete_remote_branch(str(repo), "origin", "old")
    git.py_git_delete_local_branch(str(repo), "old")
    with raises_runtime("git command failed: git branch -D old"):
        git.py_git_delete_local_branch(str(repo), "old")


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (
            lambda r, m: git.py_git_rebase(r, f"--exec=touch {m}"),
            "git command failed: git rebase --exec=touch {m}",
        ),
        (
            lambda r, m: git.py_git_rebase(r, "main", f"--exec=touch {m}"),
            "git command failed: git rebase --onto main --exec=touch {m}",
        ),
        (
            lambda r, m: git.py_git_delete_remote_branch(r, f"--receive-pack=touch {m}", "b"),
            "git command failed: git push --receive-pack=touch {m} --delete b",
        ),
        (
            lambda r, m: git.py_git_push_with_upstream(r, f"--receive-pack=touch {m}", "b"),
            "git command failed: git push -u --receive-pack=touch {m} b",
        ),
        (lambda r, m: git.py_git_delete_local_branch(r, "-D"), "git command failed: git branch -D -D"),
        (lambda r, m: git.py_git_create_branch(r, "-D"), "git command failed: git checkout -b -D"),
        (
            lambda r, m: git.py_git_worktree_add(r, "/tmp/x", "b", f"--upload-pack=touch {m}"),
            "git command failed: git worktree add -b b /tmp/x --upload-pack=touch {m}",
        ),
        (
            lambda r, m: git.py_git_worktree_remove(r, "--force"),
            "git command failed: git worktree remove --force --force",
        ),
        (
            lambda r, m: git.py_git_worktree_move(r, "-x", "y"),
            "git command failed: git worktree move -x y",
        ),
        (
            lambda r, m: git.py_git_sync_main(r, f"--upload-pack=touch {m}"),
            "git command failed: git fetch origin --upload-pack=touch {m}",
        ),
        (lambda r, m: git.py_git_land(r, "local", "-b"), "git command failed: git checkout -b"),
    ],
)
def test_caller_values_never_become_options(repo, tmp_path, call, message):
    marker = tmp_path / "ran"
    before = repo.git("status", "--porcelain", "--branch")
    with raises_runtime(message.format(m=marker)):
        call(str(repo), str(marker))
    assert not marker.exists()
    assert repo.git("status", "--porcelain", "--branch") == before


def test_worktrees(repo):
    path = str(repo.path) + ".feature-x"
    git.py_git_worktree_add(str(repo), path, "feature/x", "main")
    assert run_git(path, "branch", "--show-current") == "feature/x"
    # The path is taken: a failure, and the branch git made on the way is gone again.
    with raises_runtime(f"git command failed: git worktree add -b other {path} main"):
        git.py_git_worktree_add(str(repo), path, "other", "main")
    assert repo.git("branch", "--list", "other") == ""
    with raises_runtime(f"git command failed: git worktree add -b feature/x {path}2 main"):
        git.py_git_worktree_add(str(repo), path + "2", "feature/x", "main")
    moved = str(repo.path) + ".moved"
    git.py_git_worktree_move(str(repo), path, moved)
    assert os.path.isdir(moved) and not os.path.exists(path)
    run_git(moved, "commit", "-q", "--allow-empty", "-m", "x")
    (repo.path.parent / "app.moved" / "dirty.txt").write_text("dirty")
    git.py_git_worktree_remove(str(repo), moved)
    assert not os.path.exists(moved)
    with raises_runtime(f"git command failed: git worktree remove --force {moved}"):
        git.py_git_worktree_remove(str(repo), moved)


def diverge(repo, base_files, theirs, ours):
    """origin/main gets `theirs`, the local branch `feature` gets `ours`, from one base."""
    repo.commit("base", base_files)
    repo.git("push", "-q", "origin", "main")
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("ours", ours)
    repo.git("checkout", "-q", "main")
    repo.commit("theirs", theirs)
    repo.git("push", "-q", "origin", "main")
    repo.git("checkout", "-q", "feature")


def test_rebase_applies_cleanly(repo):
    diverge(repo, {"a.txt": "a\n"}, {"b.txt": "b\n"}, {"c.txt": "c\n"})
    result = git.py_git_rebase(str(repo), "origin/main")
    assert (result.success, result.conflicts, result.new_head) == (True, None, repo.head())
    again = git.py_git_rebase(str(repo), "origin/main")
    assert again.new_head == result.new_head


def test_rebase_conflict_is_reported_and_aborted(repo):
    diverge(repo, {"a.txt": "a\n"}, {"a.txt": "theirs\n"}, {"a.txt": "ours\n"})
    before = repo.head()
    result = git.py_git_rebase(str(repo), "origin/main")
    assert (result.success, result.conflicts, result.new_head) == (False, ["a.txt"], None)
    assert repo.head() == before
    assert repo.git("branch", "--show-current") == "feature"
    assert not (repo.path / ".git" / "rebase-merge").exists()


def test_rebase_with_base_commit_replays_only_later_commits(repo):
    base = repo.commit("one", {"1.txt": "1"})
    repo.commit("two", {"2.txt": "2"})
    repo.git("checkout", "-q", "-b", "target", "HEAD~2")
    repo.commit("target work", {"t.txt": "t"})
    target = repo.head()
    repo.git("checkout", "-q", "main")
    result = git.py_git_rebase(str(repo), target, base)
    assert result.success
    assert repo.git("log", "--format=%s", "-2").splitlines() == ["two", "target work"]


def test_rebase_leaves_a_rebase_in_progress_alone(repo):
    diverge(repo, {"a.txt": "a\n"}, {"a.txt": "theirs\n"}, {"a.txt": "ours\n"})
    repo.git("rebase", "origin/main", check=False)  # the user's own, stopped on the conflict
    repo.write("a.txt", "half resolved\n")
    result = git.py_git_rebase(str(repo), "origin/main")
    assert (result.success, result.conflicts, result.new_head) == (False, None, None)
    assert (repo.path / ".git" / "rebase-merge").exists()
    assert (repo.path / "a.txt").read_text() == "half resolved\n"


def test_rebase_refused_on_a_dirty_tree(repo):
    diverge(repo, {"a.txt": "a\n"}, {"b.txt": "theirs\n"}, {"a.txt": "ours\n"})
    repo.write("a.txt", "uncommitted\n")
    result = git.py_git_rebase(str(repo), "origin/main")
    assert (result.success, result.conflicts) == (False, None)
    assert (repo.path / "a.txt").read_text() == "uncommitted\n"


def test_sync_main(repo, tmp_path):
    other = make_repo_clone(repo, tmp_path)
    other.commit("remote work", {"r.txt": "r"})
    other.git("push", "-q", "origin", "main")
    repo.git("checkout", "-q", "-b", "elsewhere")
    repo.write("scratch.txt", "untouched")
    assert git.py_git_sync_main(str(repo)) is True
    assert (repo.path / "scratch.txt").read_text() == "untouched"
    assert repo.git("rev-parse", "origin/main") == other.head()
    repo.git("checkout", "-q", "main")
    assert git.py_git_sync_main(str(repo), "main") is False  # the untracked file blocks the reset
    (repo.path / "scratch.txt").unlink()
    assert git.py_git_sync_main(str(repo), main_branch="main") is True
    assert repo.head() == other.head()
    with raises_runtime("git command failed: git fetch origin nope"):
        git.py_git_sync_main(str(repo), "nope")
    with pytest.raises(TypeError):
        git.py_git_sync_main(str(repo), None)


def make_repo_clone(repo, tmp_path):
    path = tmp_path / "second"
    run_git(tmp_path, "clone", "-q", str(repo.origin), str(path))
    return Repo(path, repo.origin)


@pytest.mark.parametrize(
    ("strategy", "message", "deleted"),
    [
        ("local", "Merge feature", True),
        ("local_merge", "Merge feature", True),
        ("squash", "Squash merge feature", False),
        ("squash_merge", "Squash merge feature", False),
    ],
)
def test_git_land(repo, strategy, message, deleted):
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature work", {"f.txt": "f"})
    result = git.py_git_land(str(repo), strategy)
    assert repo.git("branch", "--show-current") == "main"
    assert result.merged_commit == repo.head()
    assert repo.git("log", "-1", "--format=%s") == message
    assert result.branch_deleted is deleted
    assert (repo.path / "f.txt").exists()


def test_git_land_refuses_unknown_strategies_before_running(repo):
    repo.git("checkout", "-q", "-b", "feature")
    for strategy in ("Squash", "merge", ""):
        with raises_runtime("Invalid land strategy"):
            git.py_git_land(str(repo), strategy)
    assert repo.git("branch", "--show-current") == "feature"


def test_pr_primitives(repo, fake_gh):
    repo.git("checkout", "-q", "-b", "feature")
    assert git.py_git_pr_exists(str(repo)) is False
    assert git.py_git_pr_create_draft(str(repo)) == "https://github.test/owner/repo/pull/1"
    assert fake_gh.state["prs"][0]["isDraft"] is True
    assert git.py_git_pr_exists(str(repo)) is True
    git.py_git_pr_merge_squash_auto(str(repo))
    assert fake_gh.calls()[-1] == ["pr", "merge", "--squash", "--auto"]
    fake_gh.state_file.write_text(fake_gh.state_file.read_text().replace('"OPEN"', '"MERGED"'))
    assert git.py_git_pr_exists(str(repo)) is True
    fake_gh.fail("pr merge", "boom\n")
    with raises_runtime("git command failed: gh pr merge --squash --auto"):
        git.py_git_pr_merge_squash_auto(str(repo))
    fake_gh.fail("pr create")
    with raises_runtime("git command failed: gh pr create --draft --fill"):
        git.py_git_pr_create_draft(str(repo))


def test_missing_programs_are_io_errors(repo, monkeypatch, tmp_path):
    monkeypatch.setenv("PATH", str(tmp_path / "empty"))
    with pytest.raises(RuntimeError, match=r"^io error: No such file or directory \(os error 2\)$"):
        git.py_git_is_clean(str(repo))
    with pytest.raises(RuntimeError, match=r"^io error: "):
        git.py_git_pr_exists(str(repo))
