"""How many git and gh processes each workflow starts, beside what a person would type.

Each workflow runs once on a fresh repository (a clone with a bare origin, a feature
branch with one pushed commit and one uncommitted file), with git and gh on PATH behind
wrappers that count their starts. gh is the tests' stand-in (tests/fakes/gh) and the
agents are the tests' stand-in agent writing a canned message, so the figures are the
workflow's own. Target: a land through the pull request starts at most 15 git processes.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import vantorel

ROOT = Path(__file__).resolve().parents[1]
FAKES = ROOT / "tests" / "fakes"
MESSAGE = json.dumps({"title": "wrap up", "body": "done"})
TARGET_LAND_THROUGH_PR = 15

# What a person types for the same job (a clean rebase, a pull request that exists).
BY_HAND = {
    "land through the pull request": (
        ["git add -A", "git commit", "git fetch origin main", "git rebase origin/main",
         "git push --force-with-lease"],
        ["gh pr edit", "gh pr ready", "gh pr merge --squash --auto"],
    ),
    "land locally": (
        ["git add -A", "git commit", "git fetch origin main", "git rebase origin/main",
         "git push --force-with-lease", "git checkout main", "git merge --no-ff feature",
         "git push origin main", "git push origin --delete feature", "git branch -d feature"],
        [],
    ),
    "commit with push": (["git add -A", "git commit", "git push"], []),
    "next": (
        ["git add -A", "git commit", "git push", "git fetch origin main", "git rebase origin/main",
         "git push --force-with-lease", "git checkout -b next", "git push -u origin next"],
        ["gh pr edit", "gh pr merge --squash --auto"],
    ),
}  # fmt: skip


def run_git(cwd, *args):
    subprocess.run(["git", *args], cwd=cwd, check=True, capture_output=True, timeout=60)


def counting_wrapper(folder, name, target, log):
    script = folder / name
    script.write_text(f"#!/bin/sh\necho {name} \"$*\" >> '{log}'\nexec '{target}' \"$@\"\n")
    script.chmod(0o755)


def prepare(base):
    """A repository ready for the workflows, the environment they run in, and the log."""
    bin_dir, log = base / "bin", base / "starts.log"
    bin_dir.mkdir()
    counting_wrapper(bin_dir, "git", shutil.which("git"), log)
    counting_wrapper(bin_dir, "gh", FAKES / "gh", log)
    for agent in ("claude", "codex", "gemini"):
        (bin_dir / agent).symlink_to(FAKES / "agent")
    (bin_dir / "xdg-open").write_text("#!/bin/sh\n")
    (bin_dir / "xdg-open").chmod(0o755)
    home = base / "home"
    home.mkdir()
    (base / "gitconfig").write_text(
        "[user]\n\tname = Dev\n\temail = dev@example.test\n[init]\n\tdefaultBranch = main\n"
    )
    env = {
        "PATH": f"{bin_dir}{os.pathsep}{os.environ['PATH']}",
        "HOME": str(home),
        "GIT_CONFIG_GLOBAL": str(base / "gitconfig"),
        "GIT_CONFIG_NOSYSTEM": "1",
        "FAKE_GH_STATE": str(base / "gh-state.json"),
        "FAKE_AGENT_RUN": f"printf '%s' '{MESSAGE}'",
    }
    os.environ.update(env)
    origin, repo = base / "origin.git", base / "app"
    run_git(base, "init", "-q", "--bare", "-b", "main", str(origin))
    run_git(base, "clone", "-q", str(origin), str(repo))
    (repo / "README.md").write_text("# app\n")
    run_git(repo, "add", "-A")
    run_git(repo, "commit", "-q", "-m", "initial")
    run_git(repo, "push", "-q", "-u", "origin", "main")
    run_git(repo, "remote", "set-head", "origin", "main")
    run_git(repo, "checkout", "-q", "-b", "feature")
    (repo / "feature.txt").write_text("feature\n")
    run_git(repo, "add", "-A")
    run_git(repo, "commit", "-q", "-m", "feature work")
    run_git(repo, "push", "-q", "-u", "origin", "feature")
    (repo / "more.txt").write_text("uncommitted\n")
    pr = {"number": 1, "url": "https://github.test/o/r/pull/1", "state": "OPEN", "isDraft": False,
          "head": "feature", "base": "main", "title": "t", "body": "b", "auto_merge": None}  # fmt: skip
    (base / "gh-state.json").write_text(json.dumps({"prs": [pr], "next": 2, "fail": {}}))
    log.write_text("")
    return repo, log


def count(workflow):
    with tempfile.TemporaryDirectory() as folder:
        repo, log = prepare(Path(folder))
        workflow(str(repo))
        names = [line.split(" ", 1)[0] for line in log.read_text().splitlines()]
        return names.count("git"), names.count("gh")


WORKFLOWS = {
    "land through the pull request": lambda repo: vantorel.ops.py_land(repo, lint=False),
    "land locally": lambda repo: vantorel.ops.py_land(repo, local=True, lint=False),
    "commit with push": lambda repo: vantorel.ops.py_commit_workflow(
        repo, lint=False, push=True, create_draft_pr=False
    ),
    "next": lambda repo: vantorel.ops.py_next_branch(repo),
}


def main():
    print(f"{'workflow':<32}{'git':>5}{'gh':>5}   {'by hand: git':>12}{'gh':>5}")
    failed = False
    for name, workflow in WORKFLOWS.items():
        git_count, gh_count = count(workflow)
        hand_git, hand_gh = (len(commands) for commands in BY_HAND[name])
        print(f"{name:<32}{git_count:>5}{gh_count:>5}   {hand_git:>12}{hand_gh:>5}")
        if name == "land through the pull request":
            failed = git_count > TARGET_LAND_THROUGH_PR
            land_git = git_count
    verdict = "met" if not failed else "MISSED"
    print(
        f"target: land through the pull request at most {TARGET_LAND_THROUGH_PR} git processes: {land_git} ({verdict})"
    )
    print("gh counts include `gh --version` (is gh installed) and `gh auth status` (logged in), asked first.")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
