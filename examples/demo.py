"""The main job, as a person meets it: the `vr` command on a small example repository.

Creates a repository with a bare origin, docs, a design document and a feature branch
with changes, then runs, as a user would type them:

    vr doctor                       what vr needs here, and what is missing
    vr prompt implement --sections  what the implement step would send, section by section
    vr implement                    the step, run by a stand-in agent (examples/stand_in_agent,
                                    clearly not a real AI) that makes one canned edit
    vr ops commit                   the edit committed with an agent-written message
"""

import os
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent


def git(cwd, *args):
    subprocess.run(["git", *args], cwd=cwd, check=True, capture_output=True, text=True)


def make_example(base):
    env_config = base / "gitconfig"
    env_config.write_text(
        "[user]\n\tname = Demo\n\temail = demo@example.test\n[init]\n\tdefaultBranch = main\n"
    )
    os.environ["GIT_CONFIG_GLOBAL"] = str(env_config)
    os.environ["GIT_CONFIG_NOSYSTEM"] = "1"
    os.environ["HOME"] = str(base)  # no personal configuration or step files

    origin, repo = base / "origin.git", base / "todo-app"
    git(base, "init", "-q", "--bare", "-b", "main", str(origin))
    git(base, "clone", "-q", str(origin), str(repo))
    (repo / "README.md").write_text("# todo-app\n\nA tiny to-do list service.\n")
    (repo / "STYLE.md").write_text("# Style\n\nSmall functions, type hints, tests next to the code.\n")
    (repo / "todo.py").write_text("TASKS = []\n\n\ndef add(title):\n    TASKS.append(title)\n")
    git(repo, "add", "-A")
    git(repo, "commit", "-q", "-m", "initial")
    git(repo, "push", "-q", "-u", "origin", "main")
    git(repo, "remote", "set-head", "origin", "main")

    git(repo, "checkout", "-q", "-b", "add-done-flag")
    (repo / "scratch").mkdir()
    (repo / "scratch" / "add-done-flag.md").write_text(
        "# Design: mark tasks done\n\nTasks get a `done` flag and a `complete(index)` function.\n\n"
        "Done when: `complete(0)` marks the first task done and the tests pass.\n"
    )
    (repo / "todo.py").write_text(
        "TASKS = []\n\n\ndef add(title):\n    TASKS.append({'title': title, 'done': False})\n"
    )
    git(repo, "add", "-A")
    git(repo, "commit", "-q", "-m", "store tasks as records")
    return repo


def run(repo, *args):
    print(f"\n$ vr {shlex.join(args)}", flush=True)
    # As typed at a prompt: nothing is piped to vr, whatever the demo's own input is.
    completed = subprocess.run(["vr", *args], cwd=repo, stdin=subprocess.DEVNULL)
    print(f"(exit code {completed.returncode})", flush=True)


def main():
    # The installed `vr` beside this interpreter, and the stand-in agent as `claude`.
    os.environ["PATH"] = os.pathsep.join(
        [str(HERE / "stand_in_agent"), str(Path(sys.executable).parent), os.environ["PATH"]]
    )
    with tempfile.TemporaryDirectory() as directory:
        repo = make_example(Path(directory))
        print(f"Example repository: {repo} (branch add-done-flag, one commit ahead of origin/main)")
        run(repo, "doctor")
        run(repo, "prompt", "implement", "--sections")
        run(repo, "implement")
        run(repo, "ops", "commit")


if __name__ == "__main__":
    main()
