"""The main job, as a person meets it: the `vr` command on a small example repository.

Creates a repository with a bare origin, docs, a design document and a feature branch
with changes, then runs, as a user would type them:

    vr doctor                       what vr needs here: everything, as for a ready user
    vr prompt implement --sections  what the implement step would send, section by section
    vr implement                    the step, run by the real claude program, whose model is
                                    a scripted server on 127.0.0.1 (no AI, no network): it
                                    asks claude to make one canned edit, and vr shows the
                                    agent's work live as it would with a real model
    vr ops commit                   the edit committed with an agent-written message

gh is a stand-in (examples/stand_in_gh) that is logged in and knows no pull request. When
claude is not installed (bootstrap installs it), a stand-in agent (examples/stand_in_agent,
clearly not a real AI) takes its place.
"""

import contextlib
import importlib.util
import json
import os
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
# The tests' scripted model server: the real agent program, answered offline.
sys.path.insert(0, str(HERE.parent / "tests" / "py"))

NEW_TODO = (
    "TASKS = []\n\n\ndef add(title):\n    TASKS.append({'title': title, 'done': False})\n\n\n"
    "def complete(index):\n    TASKS[index]['done'] = True\n"
)
MESSAGE = {"title": "mark tasks done with complete()", "body": "complete(index) sets a task's done flag."}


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


def installed_claude():
    """claude as claude-agent-sdk bundles it (bootstrap installs it), or None."""
    spec = importlib.util.find_spec("claude_agent_sdk")
    if spec is None or not spec.submodule_search_locations:
        return None
    program = Path(next(iter(spec.submodule_search_locations))) / "_bundled" / "claude"
    return program if program.is_file() else None


@contextlib.contextmanager
def agent_on_path(base):
    """`claude` on PATH: the real program answered by the scripted model server, or, without
    it, the stand-in agent."""
    claude = installed_claude()
    if claude is None:
        print("(claude is not installed: the stand-in agent takes its place)")
        yield str(HERE / "stand_in_agent")
        return
    from model_server import ModelServer, Text, ToolCall

    folder = base / "agent-bin"
    folder.mkdir()
    (folder / "claude").symlink_to(claude)
    with ModelServer() as server:
        server.script(
            anthropic=[
                ToolCall("Write", {"file_path": str(base / "todo-app" / "todo.py"), "content": NEW_TODO}),
                Text("Added complete(index), which marks a task done."),
                Text(json.dumps(MESSAGE)),
            ]
        )
        os.environ.update(
            {
                "ANTHROPIC_BASE_URL": server.url,
                "ANTHROPIC_API_KEY": "sk-demo-scripted-model-server",
                "CLAUDE_CONFIG_DIR": str(base / ".claude"),
                "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1",
                "CLAUDE_CODE_MAX_RETRIES": "0",
                "TMPDIR": str(base),
            }
        )
        if os.geteuid() == 0:
            os.environ["IS_SANDBOX"] = "1"  # claude refuses some switches as root otherwise
        yield str(folder)


def main():
    with tempfile.TemporaryDirectory() as directory:
        base = Path(directory)
        repo = make_example(base)
        with agent_on_path(base) as agent_folder:
            # The installed `vr` beside this interpreter, the agent and the stand-in gh.
            os.environ["PATH"] = os.pathsep.join(
                [
                    agent_folder,
                    str(HERE / "stand_in_gh"),
                    str(Path(sys.executable).parent),
                    os.environ["PATH"],
                ]
            )
            print(f"Example repository: {repo} (branch add-done-flag, one commit ahead of origin/main)")
            run(repo, "doctor")
            run(repo, "prompt", "implement", "--sections")
            run(repo, "implement")
            run(repo, "ops", "commit")


if __name__ == "__main__":
    main()
