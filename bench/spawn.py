"""Starting git from the module against Python's own subprocess, and the diff phase of
prompt gathering against the git commands it runs.

1. py_git_is_clean(repo) against subprocess.run(["git", "-C", repo, "status", "--porcelain"]),
   first from a small interpreter, then after the interpreter has allocated (and touched)
   2 GB: posix_spawn must not pay for the parent's size (target: ratio <= 1.0 both times).
2. py_gather_context with the diff switch on a branch with a 15-file diff, against the same
   six git commands run from one shell script (less the shell's own start-up): the
   module's overhead over the commands themselves (target: under 10%).
"""

import os
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

import vantorel

RUNS = 101


def git(cwd, *args):
    subprocess.run(["git", *args], cwd=cwd, check=True, capture_output=True)


def median_ms(function, runs=RUNS):
    samples = []
    for _ in range(runs):
        started = time.perf_counter()
        function()
        samples.append(time.perf_counter() - started)
    return statistics.median(samples) * 1000


def spawn_ratio(repo):
    native = median_ms(lambda: vantorel.engine.git.py_git_is_clean(str(repo)))
    python = median_ms(
        lambda: subprocess.run(
            ["git", "-C", str(repo), "status", "--porcelain"], capture_output=True, check=True
        )
    )
    return native, python


def make_repository(base):
    config = base / "gitconfig"
    config.write_text(
        "[user]\n\tname = Bench\n\temail = bench@example.test\n[init]\n\tdefaultBranch = main\n"
    )
    os.environ["GIT_CONFIG_GLOBAL"] = str(config)
    os.environ["GIT_CONFIG_NOSYSTEM"] = "1"
    origin, repo = base / "origin.git", base / "repo"
    git(base, "init", "-q", "--bare", "-b", "main", str(origin))
    git(base, "clone", "-q", str(origin), str(repo))
    for index in range(40):
        (repo / f"file{index:02d}.txt").write_text("".join(f"line {n}\n" for n in range(50)))
    git(repo, "add", "-A")
    git(repo, "commit", "-q", "-m", "initial")
    git(repo, "push", "-q", "-u", "origin", "main")
    git(repo, "remote", "set-head", "origin", "main")
    git(repo, "checkout", "-q", "-b", "feature")
    for index in range(15):
        path = repo / f"file{index:02d}.txt"
        path.write_text(path.read_text().replace("line 7\n", "line seven\n") + "added\n")
    git(repo, "commit", "-q", "-am", "fifteen files")
    return repo


DIFF_SCRIPT = """
git branch --show-current
git -C . symbolic-ref --quiet --short refs/remotes/origin/HEAD
git diff --name-only origin/main...HEAD
git diff --shortstat origin/main...HEAD
git diff --stat origin/main...HEAD
git diff origin/main...HEAD
"""


def diff_overhead(repo):
    def gather():
        return vantorel.engine.py_gather_context(str(repo), vrdocs=False, diff=True)

    assert "diff --git" in gather().format()
    native = median_ms(gather)
    script = median_ms(
        lambda: subprocess.run(["sh", "-c", DIFF_SCRIPT], cwd=repo, capture_output=True, check=True)
    )
    shell = median_ms(lambda: subprocess.run(["sh", "-c", ":"], cwd=repo, capture_output=True, check=True))
    return native, script - shell


def main():
    with tempfile.TemporaryDirectory() as directory:
        repo = make_repository(Path(directory))
        small = spawn_ratio(repo)
        ballast = bytearray(2 << 30)
        ballast[::4096] = b"\x01" * len(range(0, len(ballast), 4096))  # touch every page
        large = spawn_ratio(repo)
        del ballast
        native, commands = diff_overhead(repo)
    print(f"git status from the module vs subprocess.run (median of {RUNS}):")
    print(
        f"  small interpreter:     {small[0]:6.2f} ms vs {small[1]:6.2f} ms  ratio {small[0] / small[1]:.2f}"
    )
    print(
        f"  after allocating 2 GB: {large[0]:6.2f} ms vs {large[1]:6.2f} ms  ratio {large[0] / large[1]:.2f}"
    )
    print("  target: ratio <= 1.0 in both")
    print("diff phase of py_gather_context (15 changed files) vs its six git commands from a shell script:")
    print(
        f"  module: {native:6.2f} ms   commands: {commands:6.2f} ms   overhead {(native / commands - 1) * 100:+.1f}%"
    )
    print("  target: under 10%")


if __name__ == "__main__":
    main()
