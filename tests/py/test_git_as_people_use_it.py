"""The workflows with branches, worktrees and remotes made the way people make them: a branch
started from origin/main, a linked worktree, a default branch named master, a git alias,
a stacked branch with a "/" in its name, gh logged out, an agent that switches branches.
Each test is one way a workflow used to push, merge or delete where nobody meant it."""

import json
import os
import shutil
import signal
import sys

import pytest
import vantorel
from processes import PidFiles, PythonChild
from repos import make_repo, run_git
from work_snapshot import snapshot

ops = vantorel.ops
git = vantorel.engine.git

MESSAGE = json.dumps({"title": "wrap up", "body": "done"})


@pytest.fixture
def agents(fake_agents):
    fake_agents.script(f"printf '%s' '{MESSAGE}'")
    return fake_agents


def linked_worktree(repo, branch, name, *extra):
    path = repo.path.parent / f"{repo.path.name}.{name}"
    repo.git("worktree", "add", "-q", *extra, str(path), branch)
    return path


def origin_heads(repo):
    listing = run_git(repo.origin, "for-each-ref", "--format=%(refname:short) %(objectname)", "refs/heads")
    return dict(line.split(" ") for line in listing.splitlines())


# --- pushes go to the branch of the same name ---


def test_a_branch_made_from_origin_main_is_pushed_to_its_own_name(repo, agents):
    repo.git("checkout", "-q", "-b", "feat", "origin/main")  # git makes origin/main its upstream
    assert repo.git("rev-parse", "--abbrev-ref", "feat@{upstream}") == "origin/main"
    main_before = run_git(repo.origin, "rev-parse", "main")
    repo.write("f.txt", "feature\n")
    assert ops.py_commit_workflow(str(repo), lint=False, push=True, create_draft_pr=False) is True
    assert run_git(repo.origin, "rev-parse", "main") == main_before
    assert origin_heads(repo)["feat"] == repo.head()
    # The upstream the user chose stays as it was.
    assert repo.git("rev-parse", "--abbrev-ref", "feat@{upstream}") == "origin/main"


def test_a_stacked_branch_is_pushed_to_its_own_name_not_its_parent(repo, agents):
    repo.git("checkout", "-q", "-b", "feature/login")
    repo.commit("parent work", {"p.txt": "p\n"})
    repo.git("push", "-q", "-u", "origin", "feature/login")
    parent = repo.head()
    repo.git("checkout", "-q", "--track", "-b", "feature/login-form")  # tracks the parent
    repo.commit("child work", {"c.txt": "c\n"})
    ops.py_rebase_with_recovery(str(repo), "origin/main")
    heads = origin_heads(repo)
    assert heads["feature/login"] == parent
    assert heads["feature/login-form"] == repo.head()


# --- local land: the checkout it merges into, the worktree it is told, the branch it deletes ---


def test_a_local_land_refuses_a_main_checkout_with_staged_changes(repo, agents):
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature work", {"f.txt": "f\n"})
    repo.git("checkout", "-q", "main")
    feature = linked_worktree(repo, "feature", "feature")
    repo.write("staged-new.txt", "staged, never committed\n")
    repo.write("README.md", "# app, edited and staged\n")
    repo.git("add", "staged-new.txt", "README.md")
    feature_head = run_git(feature, "rev-parse", "HEAD")
    with pytest.raises(
        RuntimeError, match=r"has uncommitted changes; commit or stash them before main is merged"
    ):
        ops.py_land(str(feature), local=True, lint=False)
    assert repo.git("diff", "--cached", "--name-only").splitlines() == ["README.md", "staged-new.txt"]
    assert (repo.path / "staged-new.txt").read_text() == "staged, never committed\n"
    assert run_git(feature, "rev-parse", "HEAD") == feature_head
    assert origin_heads(repo) == {"main": repo.git("rev-parse", "main")}  # nothing pushed


def test_worktree_is_a_name_never_a_path(repo, agents, fake_bin):
    repo.commit("docs", {"docs/guide.md": "guide\n"})
    repo.git("push", "-q", "origin", "main")
    repo.git("checkout", "-q", "-b", "unfinished")
    repo.write("half-done.txt", "not ready\n")
    with pytest.raises(RuntimeError, match="^worktree not found: docs$"):
        ops.py_land(str(repo), local=True, worktree="docs", lint=False)
    assert repo.git("status", "--porcelain") == "?? half-done.txt"
    assert repo.git("log", "-1", "--format=%s", "main") == "docs"

    # A worktree is named by its branch or its folder's name.
    repo.git("checkout", "-q", "main")
    repo.git("branch", "feature/x")
    run_git(linked_worktree(repo, "feature/x", "feature-x"), "commit", "-q", "--allow-empty", "-m", "x work")
    fake_bin.add("git", f'exec {shutil.which("git")} "$@"\n')
    assert vantorel._land(str(repo), local=True, worktree="feature/x", lint=False)["branch"] == "feature/x"
    assert repo.git("log", "-1", "--format=%s", "main") == "Merge feature/x"
    # The worktree named is the one repository the land opens (reads its refs), and the
    # listing it was found in serves the land's checks; the merge primitive lists its own.
    calls = fake_bin.calls()
    reads_refs = ["--format=%(refname)%00%(objectname)" in " ".join(call) for call in calls]
    assert sum(reads_refs) == 1
    assert sum(call[1:3] == ["worktree", "list"] for call in calls) == 2


def test_a_local_land_keeps_a_branch_a_collaborator_pushed_to_meanwhile(repo, agents, tmp_path):
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature work", {"f.txt": "f\n"})
    repo.git("push", "-q", "-u", "origin", "feature")
    collaborator = tmp_path / "collaborator"
    run_git(tmp_path, "clone", "-q", str(repo.origin), str(collaborator))
    # Their push reaches origin/feature while the land publishes main.
    hook = repo.path / ".git" / "hooks" / "pre-push"
    hook.write_text(
        "#!/bin/sh\n"
        "unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE\n"
        "if grep -q refs/heads/main; then\n"
        f"  cd '{collaborator}' && git checkout -q feature && echo theirs > theirs.txt && git add theirs.txt\n"
        "  git commit -q -m theirs && git push -q origin feature\n"
        "fi >&2\n"
    )
    hook.chmod(0o755)
    report = vantorel._land(str(repo), local=True, lint=False)
    assert report["how"] == "merged locally"
    assert report["origin_branch_kept"] is True
    theirs = run_git(collaborator, "rev-parse", "HEAD")
    assert origin_heads(repo)["feature"] == theirs
    assert run_git(repo.origin, "log", "-1", "--format=%s", "feature") == "theirs"


def test_a_git_alias_that_exports_git_dir_lands_the_right_worktree(repo, agents):
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature work", {"f.txt": "f\n"})
    repo.git("push", "-q", "-u", "origin", "feature")
    repo.git("checkout", "-q", "main")
    feature = linked_worktree(repo, "feature", "feature")
    land = f"!{sys.executable} -c 'import vantorel; vantorel.ops.py_land(\".\", local=True, lint=False)'"
    repo.git("config", "alias.land", land)
    # git exports GIT_DIR (and GIT_PREFIX) to the alias in a linked worktree.
    run_git(feature, "land")
    assert repo.git("log", "-1", "--format=%s", "main") == "Merge feature"
    assert run_git(repo.origin, "log", "-1", "--format=%s", "main") == "Merge feature"
    assert "feature" not in origin_heads(repo)


# --- the default branch comes from origin, never from a name in the code ---


@pytest.fixture
def master_repo(tmp_path, agents, fake_gh):
    """A default branch named master and a remote added by hand: no origin/HEAD."""
    origin = tmp_path / "master.git"
    run_git(tmp_path, "init", "-q", "--bare", "-b", "master", str(origin))
    path = tmp_path / "mine"
    run_git(tmp_path, "init", "-q", "-b", "master", str(path))
    run_git(path, "remote", "add", "origin", str(origin))
    run_git(path, "commit", "-q", "--allow-empty", "-m", "initial")
    run_git(path, "push", "-q", "-u", "origin", "master")
    assert run_git(path, "symbolic-ref", "-q", "refs/remotes/origin/HEAD", check=False) == ""
    return path


def test_without_origin_head_the_default_branch_is_asked_of_origin(master_repo, fake_gh):
    (master_repo / "work.txt").write_text("uncommitted\n")
    before = run_git(master_repo, "rev-parse", "HEAD")
    for call, message in [
        (lambda: ops.py_land(str(master_repo), lint=False), "^cannot land master, the default branch$"),
        (lambda: ops.py_next_branch(str(master_repo)), "^cannot run next from master$"),
        (
            lambda: ops.py_abandon_branch(str(master_repo), force=True),
            "^cannot abandon master, the default branch$",
        ),
    ]:
        with pytest.raises(RuntimeError, match=message):
            call()
    assert run_git(master_repo, "rev-parse", "HEAD") == before
    assert (master_repo / "work.txt").exists()
    assert [call for call in fake_gh.calls() if call[:2] == ["pr", "close"]] == []


def test_a_default_branch_nobody_can_tell_is_refused_with_the_fix(master_repo):
    run_git(master_repo, "checkout", "-q", "-b", "feature")
    run_git(master_repo, "remote", "set-url", "origin", str(master_repo.parent / "gone.git"))
    with pytest.raises(RuntimeError, match=r"set it with `git remote set-head origin --auto`"):
        ops.py_land(str(master_repo), local=True, lint=False)
    assert git.py_git_get_default_branch(str(master_repo)) == "main"  # the function's documented answer


# --- agents that leave the repository elsewhere ---


def test_an_agent_resolving_conflicts_that_switches_branches_stops_the_land(repo, fake_agents, tmp_path):
    repo.commit("base", {"a.txt": "base\n"})
    repo.git("push", "-q", "origin", "main")
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("ours", {"a.txt": "ours\n", "scratch/plan.md": "plan\n"})
    repo.git("push", "-q", "-u", "origin", "feature")
    other = tmp_path / "other"
    run_git(tmp_path, "clone", "-q", str(repo.origin), str(other))
    (other / "a.txt").write_text("theirs\n")
    run_git(other, "commit", "-qam", "theirs")
    run_git(other, "push", "-q", "origin", "main")
    fake_agents.script("git rebase --abort; git checkout -q main")
    before = snapshot(repo.path, repo.origin)
    origin_before = origin_heads(repo)
    with pytest.raises(RuntimeError, match="^stopped after the agent resolving the rebase conflicts: .*main"):
        ops.py_land(str(repo), local=True, lint=False)
    assert origin_heads(repo) == origin_before
    assert (repo.path / "scratch" / "plan.md").exists() or repo.git("branch", "--show-current") == "main"
    assert repo.git("log", "-1", "--format=%s", "main") == "base"
    before.assert_kept_in(snapshot(repo.path, repo.origin))


def test_an_agent_writing_the_message_that_switches_to_main_stops_the_commit(repo, fake_agents):
    repo.git("checkout", "-q", "-b", "feature")
    repo.write("f.txt", "feature\n")
    fake_agents.script(f"git checkout -q main; printf '%s' '{MESSAGE}'")
    main_before = repo.git("rev-parse", "main")
    with pytest.raises(
        RuntimeError, match="switched the worktree from feature to main; nothing more was done$"
    ):
        ops.py_commit_workflow(str(repo), lint=False, push=True, create_draft_pr=False)
    assert repo.git("rev-parse", "main") == main_before
    assert origin_heads(repo) == {"main": main_before}


# --- syncing the default branch ---


def test_a_sync_refuses_to_overwrite_ignored_files_origin_now_tracks(repo, tmp_path, fake_gh):
    repo.commit("ignore build output", {".gitignore": "build/\n"})
    repo.git("push", "-q", "origin", "main")
    other = tmp_path / "other"
    run_git(tmp_path, "clone", "-q", str(repo.origin), str(other))
    (other / "build").mkdir()
    (other / "build" / "config.txt").write_text("theirs\n")
    run_git(other, "add", "-f", "build/config.txt")
    run_git(other, "commit", "-qm", "track a build file")
    run_git(other, "push", "-q", "origin", "main")
    repo.write("build/config.txt", "my local settings\n")  # ignored here, never committed
    assert git.py_git_sync_main(str(repo)) is False
    assert (repo.path / "build" / "config.txt").read_text() == "my local settings\n"
    repo.git("checkout", "-q", "-b", "feature")
    repo.git("checkout", "-q", "main")
    feature = linked_worktree(repo, "feature", "feature")
    with pytest.raises(RuntimeError, match=r"origin/main now tracks files .* \(build/config.txt\)"):
        ops.py_create_or_update_pr(str(feature), lint=False)
    assert (repo.path / "build" / "config.txt").read_text() == "my local settings\n"


# --- pull requests ---


def test_the_base_of_a_stacked_pull_request_is_the_parents_whole_name(repo, agents, fake_gh, fake_bin):
    fake_bin.add("xdg-open", "")
    repo.git("checkout", "-q", "-b", "feature/login")
    repo.commit("login", {"l.txt": "l\n"})
    repo.git("push", "-q", "-u", "origin", "feature/login")
    repo.git("checkout", "-q", "--track", "-b", "feature/login-form")
    repo.commit("form", {"form.txt": "f\n"})
    ops.py_create_or_update_pr(str(repo), lint=False)
    (created,) = [pr for pr in fake_gh.state["prs"] if pr["head"] == "feature/login-form"]
    assert created["base"] == "feature/login"
    assert origin_heads(repo)["feature/login-form"] == repo.head()


def test_a_merged_parent_falls_back_to_the_default_branch_named_master(master_repo, fake_gh, fake_bin):
    fake_bin.add("xdg-open", "")
    run_git(master_repo, "remote", "set-head", "origin", "master")
    run_git(master_repo, "checkout", "-q", "-b", "parent")
    run_git(master_repo, "push", "-q", "-u", "origin", "parent")
    fake_gh.add_pr("parent", state="MERGED")
    run_git(master_repo, "checkout", "-q", "--track", "-b", "child")
    run_git(master_repo, "commit", "-q", "--allow-empty", "-m", "child work")
    ops.py_create_or_update_pr(str(master_repo), lint=False)
    (created,) = [pr for pr in fake_gh.state["prs"] if pr["head"] == "child"]
    assert created["base"] == "master"


def test_a_failing_gh_is_a_failure_never_no_pull_request(repo, agents, fake_gh):
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("work", {"f.txt": "f\n"})
    repo.git("push", "-q", "-u", "origin", "feature")
    fake_gh.add_pr("feature")
    fake_gh.fail("pr list", stderr="error connecting to api.github.com")
    with pytest.raises(RuntimeError, match="^gh command failed: gh pr list") as failure:
        ops.py_next_branch(str(repo), block=True)
    assert failure.value._reason == "error connecting to api.github.com"
    assert repo.git("branch", "--show-current") == "feature"
    # Logged out: refused before anything changes, with what gh said.
    fake_gh.update(fail={}, logged_out=True)
    repo.write("more.txt", "uncommitted\n")
    with pytest.raises(RuntimeError, match="^gh is not logged in to GitHub; run `gh auth login`$") as failure:
        ops.py_next_branch(str(repo))
    assert "gh auth login" in failure.value._reason
    assert repo.git("status", "--porcelain") == "?? more.txt"


def test_a_draft_pull_request_that_cannot_be_opened_is_reported(repo, agents, fake_gh):
    repo.git("checkout", "-q", "-b", "feature")
    repo.write("f.txt", "f\n")
    fake_gh.fail("pr create", stderr="GraphQL: must be a collaborator")
    with pytest.raises(RuntimeError, match="^pushed, but no draft pull request was opened") as failure:
        ops.py_commit_workflow(str(repo), lint=False, push=True, create_draft_pr=True)
    assert failure.value._reason == "GraphQL: must be a collaborator"
    assert origin_heads(repo)["feature"] == repo.head()


def test_land_opens_a_pull_request_only_when_asked(repo, agents, fake_gh, fake_bin):
    fake_bin.add("xdg-open", "")
    repo.git("checkout", "-q", "-b", "feature")
    repo.write("f.txt", "uncommitted\n")
    ops.py_land(str(repo), local=True, lint=False)
    assert [call for call in fake_gh.calls() if call[:2] == ["pr", "create"]] == []
    assert fake_gh.state["prs"] == []

    repo.git("checkout", "-q", "-b", "second")
    repo.commit("second work", {"s.txt": "s\n"})
    report = vantorel._land(str(repo), create_pr=True, lint=False)
    (pr,) = fake_gh.state["prs"]
    assert (pr["head"], pr["base"], report["url"]) == ("second", "main", pr["url"])


def test_land_without_gh_changes_nothing(repo, agents, tmp_path, monkeypatch):
    monkeypatch.setenv("PATH", os.pathsep.join(p for p in os.environ["PATH"].split(os.pathsep) if p))
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("work", {"f.txt": "f\n"})
    head = repo.head()
    if any(os.access(os.path.join(p, "gh"), os.X_OK) for p in os.environ["PATH"].split(os.pathsep)):
        pytest.skip("a real gh is installed here")
    with pytest.raises(RuntimeError, match="^gh CLI not found$"):
        ops.py_land(str(repo), lint=False)
    assert repo.head() == head
    assert "feature" not in origin_heads(repo)


# --- abandon ---


def test_abandon_refuses_a_locked_worktree_before_anything(repo, agents, fake_gh):
    repo.git("checkout", "-q", "-b", "feature")
    repo.git("push", "-q", "-u", "origin", "feature")
    fake_gh.add_pr("feature")
    repo.git("checkout", "-q", "main")
    path = linked_worktree(repo, "feature", "feature", "--lock")
    with pytest.raises(RuntimeError, match="is locked; unlock it first"):
        ops.py_abandon_branch(str(repo), "feature")
    assert "feature" in origin_heads(repo)
    assert fake_gh.state["prs"][0]["state"] == "OPEN"
    assert path.exists()


def test_abandon_a_branch_checked_out_nowhere(repo, agents, fake_gh):
    repo.git("branch", "idea")
    repo.git("push", "-q", "origin", "idea")
    fake_gh.add_pr("idea")
    ops.py_abandon_branch(str(repo), "idea")
    assert repo.git("branch", "--list", "idea") == ""
    assert "idea" not in origin_heads(repo)
    assert fake_gh.state["prs"][0]["state"] == "CLOSED"


def test_abandon_says_what_it_could_not_do(repo, agents, fake_gh):
    repo.git("branch", "idea")
    fake_gh.add_pr("idea")
    fake_gh.fail("pr close", stderr="HTTP 403: forbidden")
    with pytest.raises(
        RuntimeError, match=r"^abandoned idea only in part: could not close pull request #1 \(HTTP 403"
    ):
        ops.py_abandon_branch(str(repo), "idea")
    assert repo.git("branch", "--list", "idea") == ""


# --- clearing scratch/ and rebasing over uncommitted work ---


def test_scratch_files_whose_flags_hide_edits_are_kept(repo, agents):
    repo.git("branch", "feature")
    feature = linked_worktree(repo, "feature", "feature")
    files = {"scratch/hidden.md": "v1\n", "scratch/assumed.md": "v1\n", "scratch/plain.md": "v1\n"}
    for name, text in files.items():
        (feature / "scratch").mkdir(exist_ok=True)
        (feature / name).write_text(text)
    run_git(feature, "add", "-A")
    run_git(feature, "commit", "-qm", "notes")
    run_git(feature, "update-index", "--skip-worktree", "scratch/hidden.md")
    run_git(feature, "update-index", "--assume-unchanged", "scratch/assumed.md")
    for name in ("scratch/hidden.md", "scratch/assumed.md"):
        (feature / name).write_text("local edits\n")
    ops.py_land(str(feature), local=True, lint=False, strict=True)
    assert (feature / "scratch" / "hidden.md").read_text() == "local edits\n"
    assert (feature / "scratch" / "assumed.md").read_text() == "local edits\n"
    assert not (feature / "scratch" / "plain.md").exists()


def test_a_conflicted_autostash_is_a_conflict(repo, tmp_path):
    repo.git("config", "rebase.autoStash", "true")
    repo.commit("base", {"a.txt": "base\n"})
    repo.git("push", "-q", "origin", "main")
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature", {"f.txt": "f\n"})
    other = tmp_path / "other"
    run_git(tmp_path, "clone", "-q", str(repo.origin), str(other))
    (other / "a.txt").write_text("theirs\n")
    run_git(other, "commit", "-qam", "theirs")
    run_git(other, "push", "-q", "origin", "main")
    repo.write("a.txt", "my uncommitted edit\n")
    with pytest.raises(
        RuntimeError, match=r"set aside conflict with it in: a.txt; they are kept in `git stash list`"
    ):
        ops.py_rebase_with_recovery(str(repo), "origin/main")
    assert "feature" not in origin_heads(repo)
    assert "my uncommitted edit" in repo.git("stash", "show", "-p")


def test_a_huge_message_is_committed_whole(repo, agents):
    repo.write("f.txt", "f\n")
    body = "line of a long body\n" * 60_000
    assert ops.py_commit_workflow(str(repo), lint=False, message="subject\n\n" + body) is True
    assert repo.git("log", "-1", "--format=%B").startswith("subject\n\nline of a long body")
    assert len(repo.git("log", "-1", "--format=%B")) > 1_000_000


# --- names are names ---


def test_steps_and_directions_are_names_never_paths(repo, tmp_path, isolated_home):
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "notes.md").write_text("private notes")
    engine = vantorel.engine
    for kwargs in (
        {"step": "../../outside/notes"},
        {"step": "implement", "directions": ["../../outside/notes"]},
    ):
        with pytest.raises(RuntimeError, match=r"is not a (step|direction) name"):
            engine.py_gather_context(str(repo), **kwargs)
    repo.write(".vr/steps/diary.md", '---\ndirections: ["../../outside/notes"]\n---\nwrite\n')
    with pytest.raises(RuntimeError, match="^execution failed: invalid direction: '../../outside/notes'"):
        engine.py_gather_context(str(repo), step="diary")
    # A repository file that links outside is not read; the home's own links are its owner's.
    (repo.path / ".vr" / "directions").mkdir(parents=True)
    os.symlink(outside / "notes.md", repo.path / ".vr" / "directions" / "linked.md")
    os.symlink(outside / "notes.md", repo.path / ".vr" / "steps" / "lint.md")
    with pytest.raises(RuntimeError, match="leads outside the repository; not read"):
        engine.py_gather_context(str(repo), step="implement", directions=["linked"])
    with pytest.raises(RuntimeError, match="leads outside the repository; not read"):
        engine.py_gather_context(str(repo), step="lint")
    (isolated_home / ".vr" / "steps").mkdir(parents=True)
    os.symlink(outside / "notes.md", isolated_home / ".vr" / "steps" / "mine.md")
    assert "private notes" in engine.py_gather_context(str(repo), step="mine").format()


# --- git's reason reaches the user ---


def test_a_failed_git_command_carries_what_git_said(repo):
    with pytest.raises(RuntimeError) as failure:
        git.py_git_rev_parse(str(repo), "no-such-ref")
    assert type(failure.value) is RuntimeError
    assert str(failure.value) == "git command failed: git rev-parse no-such-ref"
    assert "unknown revision" in failure.value._reason


# --- a second Ctrl-C while a started rebase is aborted ---


def test_a_second_ctrl_c_cannot_cut_the_rebase_abort_short(repo, tmp_path):
    pids = PidFiles(tmp_path / "pids")
    # A checkout filter that is slow while the abort puts the branch's files back.
    slow = tmp_path / "slow-filter"
    slow.write_text(
        f"#!/bin/sh\nif [ -e '{pids.path('rebase')}' ]; then echo $$ > '{pids.path('abort')}'; sleep 2; fi\nexec cat\n"
    )
    slow.chmod(0o755)
    repo.git("config", "filter.slow.smudge", str(slow))
    repo.git("config", "filter.slow.clean", "cat")
    repo.commit("slow files", {".gitattributes": "*.slow filter=slow\n", "x.slow": "base\n"})
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature work", {"feature.txt": "f\n"})
    repo.git("checkout", "-q", "main")
    repo.commit("main moves", {"x.slow": "main\n"})
    repo.git("checkout", "-q", "feature")
    before = repo.head()
    hooks = tmp_path / "hooks"
    hooks.mkdir()
    # The rebase stops in post-checkout until Ctrl-C.
    (hooks / "post-checkout").write_text(
        f"#!/bin/sh\n[ -e '{pids.path('rebase')}' ] && exit 0\necho $$ > '{pids.path('rebase')}'\nexec sleep 60\n"
    )
    (hooks / "post-checkout").chmod(0o755)
    repo.git("config", "core.hooksPath", str(hooks))
    script = (
        "import os, vantorel\n"
        "report = os.fdopen(os.dup(1), 'w', buffering=1)\n"
        "try:\n"
        f"    vantorel.engine.git.py_git_rebase({str(repo)!r}, 'main')\n"
        "    print('returned', file=report)\n"
        "except KeyboardInterrupt:\n"
        "    print('KeyboardInterrupt', file=report)\n"
        "print('one interrupt', file=report)\n"
    )
    child = PythonChild(tmp_path / "rebase.py", script)
    pids.pid("rebase")
    child.signal(signal.SIGINT, group=True)
    pids.pid("abort")
    child.signal(signal.SIGINT, group=True)  # while git rebase --abort runs
    code, out, err = child.finish()
    assert out.splitlines() == ["KeyboardInterrupt", "one interrupt"], err
    assert not (repo.path / ".git" / "rebase-merge").exists()
    assert repo.head() == before
    assert repo.git("branch", "--show-current") == "feature"
    assert (repo.path / "x.slow").read_text() == "base\n"
    pids.check_none_left()


def test_workflows_start_git_without_the_variables_hooks_export(repo, agents, monkeypatch):
    repo.git("checkout", "-q", "-b", "feature")
    repo.write("f.txt", "f\n")
    # As a hook would have them, here pointing at another repository altogether.
    (repo.path.parent / "other-base").mkdir()
    other = make_repo(repo.path.parent / "other-base", name="elsewhere")
    monkeypatch.setenv("GIT_DIR", str(other.path / ".git"))
    monkeypatch.setenv("GIT_WORK_TREE", str(other.path))
    monkeypatch.setenv("GIT_INDEX_FILE", str(other.path / ".git" / "index"))
    assert ops.py_commit_workflow(str(repo), lint=False) is True
    for name in ("GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE"):
        monkeypatch.delenv(name)
    assert repo.git("log", "-1", "--format=%s") == "vr commit: wrap up"
    assert other.git("log", "--format=%s") == "initial"
