"""`vr prompt` on a repository of several thousand files, with the working-changes section
on and off.

Builds a clone (with a bare origin) of 6,000 source files in 60 folders, a feature branch
with 40 changed files committed, 25 files edited and 10 files added but not committed, and
a lock file changed on the branch (left out of the diff). Times the whole `vr prompt review
--diff` command (median of 7 runs) with --working-changes and with --no-working-changes, and
prints both and their ratio (target: at most 1.5; without working changes the prompt is
what `vr prompt` assembled before the section existed). `--before VR` times an earlier
build's `vr` (a program path) on the same repository too, and prints the ratio against it.
"""

import os
import random
import statistics
import string
import subprocess
import sys
import tempfile
import time
from pathlib import Path

FILES = 6000
FOLDERS = 60
RUNS = 7
VR = Path(sys.executable).parent / "vr"


def git(cwd, *args):
    subprocess.run(["git", *args], cwd=cwd, check=True, capture_output=True, timeout=300)


def source_file(rng, index):
    words = ["".join(rng.choices(string.ascii_lowercase, k=rng.randint(3, 9))) for _ in range(40)]
    lines = [
        f"def function_{index}_{n}({rng.choice(words)}):\n    return {rng.choice(words)!r}\n"
        for n in range(25)
    ]
    return "".join(lines)


def make_repository(base):
    rng = random.Random(23)
    origin, repo = base / "origin.git", base / "app"
    git(base, "init", "-q", "--bare", "-b", "main", str(origin))
    git(base, "clone", "-q", str(origin), str(repo))
    for index in range(FILES):
        folder = repo / "src" / f"pkg{index % FOLDERS:02d}"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"module_{index:05d}.py").write_text(source_file(rng, index))
    (repo / "README.md").write_text("# app\n")
    (repo / "package-lock.json").write_text('{"lockfileVersion": 3}\n')
    git(repo, "add", "-A")
    git(repo, "commit", "-q", "-m", "initial")
    git(repo, "push", "-q", "-u", "origin", "main")
    git(repo, "remote", "set-head", "origin", "main")
    git(repo, "checkout", "-q", "-b", "feature")
    for index in range(0, FILES, FILES // 40):
        path = repo / "src" / f"pkg{index % FOLDERS:02d}" / f"module_{index:05d}.py"
        path.write_text(path.read_text() + f"\ndef added_{index}():\n    return {index}\n")
    (repo / "package-lock.json").write_text('{"lockfileVersion": 3, "changed": true}\n')
    git(repo, "commit", "-q", "-am", "feature work")
    for index in range(7, FILES, FILES // 25):
        path = repo / "src" / f"pkg{index % FOLDERS:02d}" / f"module_{index:05d}.py"
        path.write_text(path.read_text().replace("return", "return  ", 1))
    for index in range(10):
        (repo / "src" / f"new_{index}.py").write_text(source_file(rng, FILES + index))
    return repo


def median_seconds(command, cwd):
    samples = []
    for _ in range(RUNS):
        started = time.perf_counter()
        subprocess.run(command, cwd=cwd, check=True, capture_output=True, timeout=120)
        samples.append(time.perf_counter() - started)
    return statistics.median(samples)


def main():
    before_vr = sys.argv[sys.argv.index("--before") + 1] if "--before" in sys.argv else None
    with tempfile.TemporaryDirectory() as folder:
        base = Path(folder)
        home = base / "home"
        home.mkdir()
        os.environ.update(HOME=str(home), GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL=str(base / "gitconfig"))
        (base / "gitconfig").write_text("[user]\n\tname = Dev\n\temail = dev@example.test\n")
        repo = make_repository(base)
        prompt = [str(VR), "prompt", "review", "--diff"]
        with_changes = median_seconds([*prompt, "--working-changes"], repo)
        without = median_seconds([*prompt, "--no-working-changes"], repo)
        before = median_seconds([before_vr, *prompt[1:]], repo) if before_vr else None
        shown = subprocess.run(
            [*prompt, "--working-changes"], cwd=repo, capture_output=True, text=True
        ).stdout
        assert "<vr:working_changes>" in shown and "package-lock.json" not in shown
    ratio = with_changes / without
    print(f"repository: {FILES:,} files; 40 changed on the branch, 25 edited and 10 added, not committed")
    print(
        f"vr prompt review --diff, with working changes:    {with_changes * 1000:7.1f} ms (median of {RUNS})"
    )
    print(f"vr prompt review --diff, without working changes: {without * 1000:7.1f} ms")
    print(f"ratio: {ratio:.2f} (target: at most 1.5)")
    if before is not None:
        ratio = max(ratio, with_changes / before)
        print(f"vr prompt review --diff, the earlier build {before_vr}: {before * 1000:7.1f} ms")
        print(f"ratio with working changes against it: {with_changes / before:.2f} (target: at most 1.5)")
    sys.exit(0 if ratio <= 1.5 else 1)


if __name__ == "__main__":
    main()
