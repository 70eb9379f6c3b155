"""Agent runs through fake agent programs: command lines, the three modes, and run_step."""

import os
import time

import pytest
import vantorel
from repos import trust_config

engine = vantorel.engine
launch = engine.py_launch_agent


def only_call(fake_agents):
    calls = fake_agents.calls()
    assert len(calls) == 1
    return calls[0]


def test_batch_run_captures_output_with_stdin_at_end_of_file(fake_agents, tmp_path):
    fake_agents.script("printf 'out\\n'; printf 'err' >&2; exit 3")
    result = launch("claude:opus", "do it", cwd=str(tmp_path))
    assert (result.exit_code, result.stdout, result.stderr) == (3, "out\n", "err")
    call = only_call(fake_agents)
    assert call["program"] == "claude"
    assert call["args"] == ["--model", "opus", "--print", "--permission-mode", "acceptEdits", "do it"]
    assert call["cwd"] == str(tmp_path)
    assert call["stdin_eof"] is True


@pytest.mark.parametrize(
    ("model", "options", "program", "args"),
    [
        ("claude", {}, "claude", ["--model", "opus", "--print", "--permission-mode", "acceptEdits", "P"]),
        (
            "claude:sonnet",
            {"model_variant": "haiku"},
            "claude",
            ["--model", "haiku", "--print", "--permission-mode", "acceptEdits", "P"],
        ),
        (
            "foo:bar",
            {"chrome": True},
            "claude",
            ["--chrome", "--model", "bar", "--print", "--permission-mode", "acceptEdits", "P"],
        ),
        ("Claude", {"skip_permissions": True}, "claude", ["--print", "--dangerously-skip-permissions", "P"]),
        (
            "gemini",
            {"skip_permissions": True},
            "gemini",
            ["-m", "gemini-2.5-pro", "--approval-mode=yolo", "P"],
        ),
        ("gemini:flash", {}, "gemini", ["-m", "flash", "--approval-mode=auto_edit", "P"]),
        ("codex", {}, "codex", ["exec", "--sandbox", "workspace-write", "P"]),
        (
            "codex:o3",
            {"skip_permissions": True},
            "codex",
            [
                "exec",
                "-c",
                'model="o3"',
                "--sandbox",
                "danger-full-access",
                "-c",
                'approval_policy="never"',
                "P",
            ],
        ),
    ],
)
def test_command_lines(fake_agents, model, options, program, args):
    launch(model, "P", **options)
    call = only_call(fake_agents)
    assert (call["program"], call["args"]) == (program, args)


def test_codex_gets_its_directory_as_an_argument(fake_agents, tmp_path):
    launch("codex", "P", cwd=str(tmp_path))
    assert only_call(fake_agents)["args"] == [
        "exec",
        "-C",
        str(tmp_path),
        "--sandbox",
        "workspace-write",
        "P",
    ]


def test_an_empty_prompt_adds_no_argument(fake_agents):
    launch("gemini", "")
    assert only_call(fake_agents)["args"] == ["-m", "gemini-2.5-pro", "--approval-mode=auto_edit"]


def test_invalid_utf8_output_is_replaced(fake_agents):
    fake_agents.script("printf 'a\\377b'; printf '\\376' >&2")
    result = launch("claude", "P")
    assert (result.stdout, result.stderr) == ("a\ufffdb", "\ufffd")


@pytest.mark.parametrize(("auto", "stream"), [(True, False), (True, True), (False, False)])
def test_a_child_killed_by_a_signal_exits_with_one(fake_agents, auto, stream):
    fake_agents.script("kill -TERM $$")
    assert launch("claude", "P", auto=auto, stream=stream).exit_code == 1


@pytest.mark.parametrize("stream", [False, True])
def test_interactive_runs_on_the_terminal_and_captures_nothing(fake_agents, capfd, stream):
    fake_agents.script("echo on the terminal; exit 4")
    result = launch("claude", "P", auto=False, stream=stream, skip_permissions=True)
    assert (result.exit_code, result.stdout, result.stderr) == (4, "", "")
    assert capfd.readouterr().out == "on the terminal\n"
    assert only_call(fake_agents)["args"] == ["--model", "opus", "--dangerously-skip-permissions", "P"]


def test_streaming_shows_and_stores_every_line(fake_agents, capfd):
    fake_agents.script("printf 'one\\r\\ntwo\\n'; printf 'warn\\n' >&2; printf 'last without newline'")
    result = launch("claude", "P", stream=True)
    assert result.stdout == "one\ntwo\nlast without newline\n"
    assert result.stderr == "warn\n"
    shown = capfd.readouterr()
    assert (shown.out, shown.err) == (result.stdout, result.stderr)
    assert only_call(fake_agents)["args"] == [
        "--model",
        "opus",
        "--print",
        "--permission-mode",
        "acceptEdits",
        "--output-format",
        "stream-json",
        "--verbose",
        "P",
    ]


def test_streaming_a_silent_child(fake_agents, capfd):
    result = launch("claude", "P", stream=True)
    assert (result.exit_code, result.stdout, result.stderr) == (0, "", "")
    assert capfd.readouterr().out == ""


def test_streaming_shows_a_line_while_the_child_still_runs(fake_agents, tmp_path):
    shown = tmp_path / "shown.txt"
    fake_agents.script(
        f"echo first; i=0; while [ $i -lt 100 ] && ! grep -q first '{shown}'; do sleep 0.1; i=$((i+1)); done; "
        f"if grep -q first '{shown}'; then echo second-after-first-was-shown; else echo second-timeout; fi"
    )
    saved = os.dup(1)
    try:
        with open(shown, "w") as target:
            os.dup2(target.fileno(), 1)
            started = time.monotonic()
            result = launch("claude", "P", stream=True)
    finally:
        os.dup2(saved, 1)
        os.close(saved)
    assert result.stdout == "first\nsecond-after-first-was-shown\n"
    assert time.monotonic() - started < 9


def test_a_missing_program_is_an_io_error(tmp_path, monkeypatch):
    monkeypatch.setenv("PATH", str(tmp_path))
    for auto, stream in [(True, False), (True, True), (False, False)]:
        with pytest.raises(RuntimeError, match=r"^io error: No such file or directory \(os error 2\)$"):
            launch("claude", "P", auto=auto, stream=stream)


def test_argument_conversions(fake_agents, tmp_path):
    with pytest.raises(TypeError, match="^argument 'cwd': expected str, got 'PosixPath'$"):
        launch("claude", "P", cwd=tmp_path)
    with pytest.raises(TypeError, match="^argument 'auto': expected bool, got 'int'$"):
        launch("claude", "P", auto=1)
    assert fake_agents.calls() == []


@pytest.fixture
def step_repo(tmp_path):
    root = tmp_path / "repo"
    root.mkdir()
    return root


def test_run_step_with_defaults(fake_agents, step_repo):
    fake_agents.script("echo done")
    result = engine.run_step("implement", str(step_repo))
    assert (result.exit_code, result.stdout) == (0, "done\n")
    call = only_call(fake_agents)
    assert call["program"] == "claude"
    # The built-in implement step may commit, as it asks the agent to.
    assert call["args"][:-1] == [
        "--model",
        "opus",
        "--print",
        "--permission-mode",
        "acceptEdits",
        "--allowedTools=Bash(git add:*),Bash(git commit:*)",
    ]
    prompt = call["args"][-1]
    assert prompt == engine.py_gather_context(str(step_repo), step="implement", run_mode="auto").format()
    assert call["cwd"] == str(step_repo)
    assert call["stdin_eof"] is True


def test_run_step_interactive(fake_agents, step_repo):
    result = engine.run_step("implement", str(step_repo), auto=False)
    assert (result.stdout, result.stderr) == ("", "")
    call = only_call(fake_agents)
    assert call["args"][:-1] == ["--model", "opus"]
    assert "Run mode is" not in call["args"][-1]


def test_run_step_reads_the_configuration(fake_agents, step_repo):
    (step_repo / ".vr").mkdir()
    (step_repo / ".vr" / "config.yaml").write_text("agent_model: codex\nyolo: true\nvrdocs: false\n")
    trust_config(step_repo)
    (step_repo / "README.md").write_text("not included: vrdocs is off")
    engine.run_step("implement", str(step_repo), directions=["craft"])
    call = only_call(fake_agents)
    assert call["program"] == "codex"
    assert call["args"][:-1] == [
        "exec",
        "-C",
        str(step_repo),
        "--sandbox",
        "danger-full-access",
        "-c",
        'approval_policy="never"',
    ]
    assert "<vr:direction:craft>" in call["args"][-1]
    assert "not included" not in call["args"][-1]
    engine.run_step("implement", str(step_repo), model="gemini")
    assert fake_agents.calls()[1]["args"][:-1] == ["-m", "gemini-2.5-pro", "--approval-mode=yolo"]


def test_run_step_defaults_to_the_working_directory(fake_agents, step_repo, monkeypatch):
    monkeypatch.chdir(step_repo)
    engine.run_step("implement")
    assert only_call(fake_agents)["cwd"] == str(step_repo)


def test_run_step_fails_before_starting_anything(fake_agents, step_repo):
    with pytest.raises(RuntimeError, match="^step not found: nope$"):
        engine.run_step("nope", str(step_repo))
    with pytest.raises(RuntimeError, match="^execution failed: direction not found: nope$"):
        engine.run_step("implement", str(step_repo), directions=["nope"])
    with pytest.raises(TypeError, match="^argument 'directions': expected a sequence of str, got 'str'$"):
        engine.run_step("implement", str(step_repo), directions="craft")
    assert fake_agents.calls() == []
