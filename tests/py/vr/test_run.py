"""`vr STEP` (`vr run STEP`): what a step run passes through, what it refuses before anything
runs, and that its agent never outlives it."""

import os
import signal
import subprocess

import pytest
import vantorel
from processes import alive, end, read_pid
from repos import trust_config
from vr_cli import VR, assert_failed_cleanly, on_a_terminal, vr


def test_a_step_run_passes_output_and_exit_code_through(feature, fake_agents):
    fake_agents.script("echo working; echo careful >&2; exit 3")
    run = vr("implement", cwd=feature.path / "src")
    assert (run.code, run.out) == (3, "working\n"), run
    assert run.err.endswith("careful\nvr: claude exited with status 3: careful\n"), run
    assert (
        "vr: agent claude running (edits files; runs git add, git commit)\n" in run.err
    )  # the mode the run uses
    call = fake_agents.calls()[0]
    assert call["cwd"] == str(feature.path)  # the repository root, from a subfolder
    assert call["args"][:5] == ["--model", "opus", "--print", "--permission-mode", "acceptEdits"]

    run = vr("run", "review", "--json", "--model", "codex", "-C", feature.path)
    assert run.json() == {
        "step": "review",
        "model": "codex",
        "exit_code": 3,
        "stdout": "working\n",
        "stderr": "careful\n",
        "turns": None,
        "cost_usd": None,
        "input_tokens": None,
        "output_tokens": None,
        "refused": [],
        "error": None,
    }
    assert fake_agents.calls()[-1]["program"] == "codex"


@pytest.mark.parametrize(
    ("model", "readme"),
    [
        ("claude:opus", ""),
        ("codex", ""),
        ("gemini", ""),
        ("codex", "long " * 40_000),
        ("claude", "long " * 40_000),
    ],
    ids=["claude", "codex", "gemini", "codex-stdin", "claude-stdin"],
)
def test_a_live_run_starts_exactly_its_plan(feature, fake_agents, model, readme):
    if readme:  # a prompt over the limit of one argument goes on standard input
        feature.commit("long readme", {"README.md": readme})
    run = vr("implement", "--model", model, cwd=feature.path)
    assert run.code == 0, run
    plan = vantorel._step_plan("implement", str(feature.path), model=model, live=True)
    assert {"--output-format", "--json"} & set(plan.arguments)  # the event stream the live view reads
    assert plan.prompt_on_stdin == bool(readme)
    call = fake_agents.calls()[-1]
    assert [call["program"], *call["args"]] == [plan.program, *plan.arguments]
    assert call["stdin"] == (plan.prompt if plan.prompt_on_stdin else "")


ALLOWED = "--allowedTools=Bash(pytest:*),Bash(git add:*),Bash(git commit:*)"


@pytest.mark.parametrize(
    ("home_step", "repository_step", "repository_allows", "rules", "unheeded"),
    [
        # The configuration's commands, then the built-in step's own.
        (None, None, False, ALLOWED, None),
        # A step of the user's own counts as the built-in would.
        ("allow: [make docs]", None, False, "--allowedTools=Bash(pytest:*),Bash(make docs:*)", None),
        # A repository step cannot allow a command by itself...
        (None, "allow: [make docs, pytest]", False, "--allowedTools=Bash(pytest:*)", "make docs"),
        # ...but the (trusted) configuration can.
        (None, "allow: [make docs]", True, "--allowedTools=Bash(pytest:*),Bash(make docs:*)", None),
    ],
    ids=["built-in step", "home step", "repository step", "repository step the configuration allows"],
)
def test_a_headless_run_may_run_the_commands_allowed(
    feature, fake_agents, isolated_home, home_step, repository_step, repository_allows, rules, unheeded
):
    (isolated_home / ".vr").mkdir()
    (isolated_home / ".vr" / "config.yaml").write_text("allow: [pytest]\n")
    if home_step:
        (isolated_home / ".vr" / "steps").mkdir()
        (isolated_home / ".vr" / "steps" / "implement.md").write_text(f"---\n{home_step}\n---\nImplement.\n")
    if repository_step:
        feature.write(".vr/steps/implement.md", f"---\n{repository_step}\n---\nImplement.\n")
    if repository_allows:
        feature.write(".vr/config.yaml", "allow: [make docs]\n")
        trust_config(feature.path)
    run = vr("implement", cwd=feature.path)
    assert run.code == 0, run
    (call,) = fake_agents.calls()
    assert [arg for arg in call["args"] if arg.startswith("--allowedTools")] == [rules]
    said = "the repository's step implement asks to run make docs, which it may only once the configuration allows it"
    assert (said in run.err) == bool(unheeded), run.err


def test_allowed_commands_reach_every_agent_and_none_where_they_mean_nothing(
    feature, fake_agents, isolated_home
):
    (isolated_home / ".vr").mkdir()
    (isolated_home / ".vr" / "config.yaml").write_text("allow: [pytest]\n")
    assert vr("implement", "--model", "gemini", cwd=feature.path).code == 0
    assert vr("implement", "--model", "codex", cwd=feature.path).code == 0
    gemini, codex = fake_agents.calls()
    start = gemini["args"].index("--allowed-tools")
    assert gemini["args"][start + 1 : start + 5] == [
        "run_shell_command(pytest)",
        "run_shell_command(git add)",
        "run_shell_command(git commit)",
        "--approval-mode=auto_edit",
    ]
    git = os.path.realpath(feature.path / ".git")
    assert f'filesystem={{"{git}"="write", "{git}/hooks"="read", "{git}/config"="read"' in codex["args"][5]
    assert codex["args"][6:8] == ["-c", 'default_permissions="vantorel"']
    plan = vantorel._step_plan("implement", str(feature.path), model="codex")
    assert plan.allowed == ["pytest", "git add", "git commit"]
    assert plan.permissions.endswith("(no network, writes only in the repository; git may commit)")
    # The entry that would allow a command the agent was refused, for the live view to say.
    assert (vantorel._allow_entry("pytest -q tests"), vantorel._allow_entry("cd x && pytest")) == (
        "pytest",
        None,
    )
    # Interactive, the person at the terminal decides; with yolo, everything is allowed.
    assert vantorel._step_plan("implement", str(feature.path), mode="interactive").allowed == []
    (isolated_home / ".vr" / "config.yaml").write_text("allow: [pytest]\nyolo: true\n")
    assert vantorel._step_plan("implement", str(feature.path)).allowed == []


def clipboard_free_path():
    """PATH without the folders that hold a clipboard program."""
    folders = os.environ["PATH"].split(os.pathsep)
    tools = ("xclip", "xsel", "wl-paste")
    return os.pathsep.join(f for f in folders if not any(os.path.exists(os.path.join(f, t)) for t in tools))


@pytest.mark.parametrize(
    ("args", "code", "message"),
    [
        (["implemnt"], 2, "Did you mean: implement?"),
        (["prompt", "reveiw"], 2, "Did you mean: review?"),
        (["implement", "-d", "craftt"], 2, "No such direction 'craftt'. Did you mean: craft?"),
        (["implement", "--model", "glaude:opus"], 2, "unknown agent 'glaude'"),
        (["implement", "--model", "claude:"], 2, "names no model"),
        (["implement", "--model", ""], 2, "Invalid value for '--model': is empty"),
        (["prompt", "implement", "--model", ""], 2, "Invalid value for '--model': is empty"),
        (["implement", "-C", "/no/such/folder"], 2, "does not exist"),
        (["steps", "-C", "README.md"], 2, "is a file"),
        (["implement", "-C", "/"], 1, "vr: / is not inside a git repository"),
        (["tokens", "missing.txt"], 1, "vr: cannot read missing.txt: No such file or directory"),
        (["tokens", "."], 1, "vr: cannot read .: Is a directory"),
        (["design"], 2, "design runs interactively, which needs a terminal"),
        (["review", "-i"], 2, "run it headless with --auto (vr review --auto)"),
        (["implement", "--clipboard"], 1, "--clipboard needs xclip, xsel or wl-paste"),
        (["prompt", "implement", "--clipboard"], 1, "none is on PATH"),
    ],
)
def test_bad_input_gets_a_clear_message_and_changes_nothing(feature, fake_agents, args, code, message):
    before = feature.git("status", "--porcelain", "--ignored"), feature.head()
    run = vr(*args, cwd=feature.path, env={"PATH": clipboard_free_path()})
    assert_failed_cleanly(run, code, message)
    assert fake_agents.calls() == []
    assert (feature.git("status", "--porcelain", "--ignored"), feature.head()) == before


def test_the_clipboard_is_read_when_a_clipboard_program_is_there(feature, fake_agents, fake_bin):
    fake_bin.add("xclip", "echo FROM-THE-CLIPBOARD\n")
    run = vr("prompt", "implement", "--clipboard", cwd=feature.path)
    assert run.code == 0 and "FROM-THE-CLIPBOARD" in run.out, run


def test_an_interactive_step_runs_on_a_terminal(feature, fake_agents):
    run = on_a_terminal("design", cwd=feature.path)
    assert run.code == 0, run
    assert "--print" not in fake_agents.calls()[0]["args"]


def test_a_missing_agent_program_is_named_before_anything_runs(feature, fake_agents, fake_bin):
    os.unlink(fake_bin.path / "gemini")
    run = vr("implement", "--model", "gemini", cwd=feature.path)
    assert_failed_cleanly(run, 1, "vr: gemini is not installed (not on PATH)")
    feature.write(".vr/config.yaml", "agent_model: 'gpt:5'\n")
    trust_config(feature.path)
    assert_failed_cleanly(vr("implement", cwd=feature.path), 1, "agent_model 'gpt:5' names no known agent")
    assert fake_agents.calls() == []


@pytest.mark.parametrize(("sent", "code"), [(signal.SIGINT, 130), (signal.SIGTERM, 143)])
def test_an_interrupt_ends_vr_and_its_agent(repo, sleeping_agent, sent, code):
    pid_file = sleeping_agent(30)
    agent = None
    child = subprocess.Popen(
        [str(VR), "implement"],
        cwd=repo.path,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    try:
        agent = read_pid(pid_file)
        child.send_signal(sent)
        out, err = child.communicate(timeout=10)
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()  # reaps it and closes the pipes
        if agent is not None and alive(agent):
            end(agent)
    assert child.returncode == code, err
    assert "Traceback" not in err
    assert err.strip().splitlines()[-1] in ("vr: interrupted", "vr: terminated")
    assert "finished" not in out
    assert not alive(agent), "the agent outlived vr"


def test_an_interactive_step_with_its_output_piped_is_refused(feature, fake_agents):
    # vr design | tee log: the agent would talk to a pipe (claude answers once, codex fails).
    run = vr("design", cwd=feature.path, terminal_stdin=True)
    assert_failed_cleanly(
        run, 2, "design runs interactively, which needs a terminal, and standard output is not one"
    )
    assert fake_agents.calls() == []
