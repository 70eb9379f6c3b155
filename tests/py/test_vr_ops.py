"""`vr ops ...` through the console script: what each workflow prints, its JSON, the
configuration's defaults, and the abandon confirmation."""

import json
import os
import pty
import select
import subprocess
import time

import pytest
from vr_cli import VR, assert_failed_cleanly, vr

MESSAGE = json.dumps({"title": "add feature", "body": ""})


@pytest.fixture
def feature(repo, fake_agents, fake_gh, fake_bin):
    fake_bin.add("xdg-open", "")
    fake_agents.script(f"printf '%s' '{MESSAGE}'")
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature work", {"feature.txt": "f\n"})
    return repo


def test_commit_says_what_it_committed_and_takes_push_from_the_configuration(feature):
    feature.write("more.txt", "more\n")
    run = vr("ops", "commit", "--no-lint", cwd=feature.path)
    assert (run.code, run.out) == (0, "committed: vr commit: add feature\n"), run
    assert "vr: agent claude running (read-only)\n" in run.err  # it only writes the message
    assert feature.git("ls-remote", "origin", "feature") == ""

    feature.write(".vr/config.yaml", "push: true\n")
    run = vr("ops", "commit", "--no-lint", "--json", "-m", "by hand", cwd=feature.path)
    assert run.json() == {"committed": True, "subject": "by hand", "pushed": True}, run
    assert feature.git("ls-remote", "origin", "feature").startswith(feature.head())

    run = vr("ops", "commit", "--no-lint", "--no-push", cwd=feature.path)
    assert (run.code, run.out) == (0, "nothing to commit\n"), run


def test_pr_land_and_next_print_their_result(feature, fake_gh):
    run = vr("ops", "pr", "--no-lint", "--json", cwd=feature.path)
    assert run.json() == {
        "url": "https://github.test/owner/repo/pull/1",
        "created": True,
        "updated": False,
    }, run
    run = vr("ops", "pr", "--no-lint", cwd=feature.path)
    assert run.out == "pull request up to date: https://github.test/owner/repo/pull/1\n", run

    run = vr("ops", "next", "--no-rebase", "--json", "--wave", "search", cwd=feature.path)
    new_branch = run.json()["new_branch"]
    assert ".search." in new_branch and feature.git("branch", "--show-current") == new_branch
    assert fake_gh.state["prs"][0]["auto_merge"] is not None


@pytest.mark.parametrize(
    ("config", "args", "strategy"), [("", ["--local"], "local"), ("land: local\n", [], "local")]
)
def test_land_locally_from_the_flag_or_the_configuration(feature, config, args, strategy):
    feature.write(".vr/config.yaml", config)
    feature.commit("config", {})
    run = vr("ops", "land", "--no-lint", "--json", *args, cwd=feature.path)
    assert run.json() == {
        "merged": True,
        "how": "merged locally",
        "strategy": strategy,
        "branch": "feature",
        "default_branch": "main",
        "url": None,
        "origin_branch_kept": False,
    }, run
    assert feature.git("branch", "--show-current") == "main"


def test_land_through_github_and_a_land_setting_it_does_not_know(feature, fake_gh):
    feature.git("push", "-q", "-u", "origin", "feature")
    fake_gh.add_pr("feature")
    run = vr("ops", "land", "--no-lint", cwd=feature.path)
    url = "https://github.test/owner/repo/pull/1"
    assert (run.code, run.out) == (0, f"auto-merge enabled: GitHub merges {url} when checks pass\n"), run

    feature.write(".vr/config.yaml", "land: sideways\n")
    assert_failed_cleanly(
        vr("ops", "land", cwd=feature.path), 1, "vr: the configuration's land is 'sideways'"
    )


def test_a_workflow_failure_is_one_line(feature, fake_gh):
    feature.write("loose.txt", "not committed\n")
    run = vr("--quiet", "ops", "land", "--strict", cwd=feature.path)
    assert_failed_cleanly(run, 1, "vr: uncommitted changes; commit, stash, or rerun without --strict\n")
    assert run.err.count("\n") == 1


def test_what_git_or_gh_said_is_shown_under_the_error(feature, fake_gh):
    fake_gh.fail("pr list", stderr="error connecting to api.github.com\ncheck your internet connection")
    run = vr("--quiet", "ops", "next", cwd=feature.path)
    assert_failed_cleanly(run, 1, "vr: git error: git command failed: gh pr list --head feature")
    assert run.err.endswith("\n  error connecting to api.github.com\n  check your internet connection\n"), run


def test_rebase_onto_the_default_branch(feature):
    run = vr("ops", "rebase", "--no-push", "--json", cwd=feature.path)
    assert run.json() == {"success": True, "onto": "origin/main"}, run


def test_abandon_without_a_terminal_needs_yes(feature, fake_gh):
    run = vr("ops", "abandon", cwd=feature.path)
    assert_failed_cleanly(run, 1, "refusing to abandon feature without confirmation")
    assert feature.git("branch", "--list", "feature") != ""
    assert fake_gh.calls() == []
    run = vr("ops", "abandon", "--yes", "feature", cwd=feature.path)
    assert run.code == 0 and run.out == "abandoned feature\n", run


def answer_on_a_terminal(args, cwd, answer, timeout=30):
    """Runs vr on a pseudo-terminal, types `answer` once it asks, returns (exit code, screen)."""
    controller, terminal = pty.openpty()
    child = subprocess.Popen([str(VR), *args], cwd=cwd, stdin=terminal, stdout=terminal, stderr=terminal)
    os.close(terminal)
    screen, answered, deadline = b"", False, time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([controller], [], [], 0.2)
            if ready:
                try:
                    screen += os.read(controller, 4096)
                except OSError:
                    break
            if not answered and b"[y/N]" in screen:
                os.write(controller, answer.encode() + b"\n")
                answered = True
            if child.poll() is not None and not ready:
                break
        return child.wait(timeout=5), screen.decode(errors="replace")
    finally:
        if child.poll() is None:
            child.kill()
        os.close(controller)


@pytest.mark.parametrize(("answer", "code", "kept"), [("n", 1, True), ("y", 0, False)])
def test_abandon_asks_on_a_terminal(repo, fake_gh, answer, code, kept):
    repo.git("worktree", "add", "-q", "-b", "old-idea", str(repo.path.parent / "app.old-idea"))
    status, screen = answer_on_a_terminal(["ops", "abandon", "old-idea"], repo.path, answer)
    assert "Abandon old-idea?" in screen
    assert status == code, screen
    assert (repo.git("branch", "--list", "old-idea") != "") == kept
