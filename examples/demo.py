"""The module's main job on a small example repository.

Creates a repository with a bare origin, docs, a design document and a feature branch
with changes; assembles the `implement` step's prompt and shows its sections and size;
then runs the step with a stand-in agent (examples/stand_in_agent/claude, clearly not a
real AI) and prints its exit code and output.
"""

import os
import re
import subprocess
import tempfile
from pathlib import Path

import vantorel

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


def main():
    with tempfile.TemporaryDirectory() as directory:
        repo = make_example(Path(directory))
        print(f"Example repository: {repo} (branch add-done-flag, one commit ahead of origin/main)\n")

        components = vantorel.engine.py_gather_context(
            str(repo), step="implement", run_mode="auto", diff=True
        )
        prompt = components.format()
        print("1. py_gather_context(step='implement') assembled this prompt:")
        for element in re.findall(r"^<vr:([\w:.-]+)[ >]", prompt, flags=re.MULTILINE):
            print(f"     <vr:{element}>")
        print(f"   {len(prompt)} characters, {components.token_count()} cl100k_base tokens of content\n")

        os.environ["PATH"] = f"{HERE / 'stand_in_agent'}{os.pathsep}{os.environ['PATH']}"
        print("2. run_step('implement') with the stand-in agent as `claude`:")
        result = vantorel.engine.run_step("implement", str(repo))
        print(f"   exit code: {result.exit_code}")
        print("   output:")
        for line in result.stdout.splitlines():
            print(f"     {line}")


if __name__ == "__main__":
    main()
