"""Prompts around the size limit of one argument: up to it the prompt is the last argument;
above it, batch and streaming runs hand it to the agent on standard input, and interactive
runs refuse before anything starts. Either way the prompt arrives whole, exactly once."""

import pytest
import vantorel

engine = vantorel.engine
launch = engine.py_launch_agent

LIMIT = 128 * 1024 - 1  # one argument holds 128 KiB including its terminating NUL


def prompt_of(size):
    """An ASCII prompt of `size` bytes with lines, so cutting or repeating it shows."""
    lines = "".join(f"line {n:06d} of the prompt\n" for n in range(size // 20 + 1))
    return lines[: size - 3] + "END"


MULTIBYTE = "\u00e9" * (LIMIT // 2 + 1)  # 65,536 characters, 131,072 bytes: over the limit by bytes

BACKENDS = ["claude", "codex", "gemini"]


def only_call(fake_agents):
    calls = fake_agents.calls()
    assert len(calls) == 1, calls
    return calls[0]


@pytest.mark.parametrize("backend", BACKENDS)
@pytest.mark.parametrize("stream", [False, True], ids=["batch", "streaming"])
@pytest.mark.parametrize(
    ("prompt", "on_stdin"),
    [
        (prompt_of(LIMIT), False),
        (prompt_of(LIMIT + 1), True),
        (MULTIBYTE, True),
        (prompt_of(3_000_000), True),
    ],
    ids=["at-limit", "over-limit", "multibyte-over-limit", "3MB"],
)
def test_headless_prompts_arrive_whole_exactly_once(fake_agents, tmp_path, backend, stream, prompt, on_stdin):
    fake_agents.script("echo ran")
    result = launch(backend, prompt, stream=stream, cwd=str(tmp_path))
    assert (result.exit_code, result.stdout) == (0, "ran\n")
    call = only_call(fake_agents)
    if on_stdin:
        assert call["stdin"] == prompt
        assert prompt not in call["args"]
        assert call["args"].count("-") == (1 if backend == "codex" else 0)
        if backend == "codex":
            assert call["args"][-1] == "-"
    else:
        assert call["args"][-1] == prompt
        assert call["args"].count(prompt) == 1
        assert call["stdin"] == ""
    expected = launch(backend, "", stream=stream, cwd=str(tmp_path))
    assert expected.exit_code == 0
    without_prompt = fake_agents.calls()[1]["args"]
    assert call["args"][: len(without_prompt)] == without_prompt


def test_interactive_runs_take_the_prompt_up_to_the_limit_and_refuse_it_above(fake_agents):
    prompt = prompt_of(LIMIT)
    for backend in BACKENDS:
        assert launch(backend, prompt, auto=False).exit_code == 0
    assert [call["args"][-1] == prompt for call in fake_agents.calls()] == [True, True, True]
    for backend in BACKENDS:
        with pytest.raises(RuntimeError) as refused:
            launch(backend, prompt_of(LIMIT + 1), auto=False)
        assert str(refused.value) == (
            "execution failed: prompt too large for an interactive run: 131072 bytes, over the 131071-byte limit "
            "of one command-line argument (the terminal owns the agent's standard input)"
        )
    assert len(fake_agents.calls()) == 3


@pytest.mark.parametrize("stream", [False, True], ids=["batch", "streaming"])
def test_an_agent_that_never_reads_its_prompt_is_no_failure(fake_agents, monkeypatch, stream):
    monkeypatch.setenv("FAKE_AGENT_KEEP_STDIN", "1")
    for script, code in [("exit 5", 5), ("exec 0<&-; sleep 0.2; exit 6", 6)]:
        fake_agents.script(script)
        assert launch("claude", prompt_of(8_000_000), stream=stream).exit_code == code


@pytest.fixture
def big_readme_repo(tmp_path):
    root = tmp_path / "repo"
    root.mkdir()
    (root / "README.md").write_text(prompt_of(200_000))
    return root


def test_run_step_sends_a_long_prompt_on_stdin(fake_agents, big_readme_repo):
    fake_agents.script("echo done")
    result = engine.run_step("implement", str(big_readme_repo))
    assert (result.exit_code, result.stdout) == (0, "done\n")
    call = only_call(fake_agents)
    expected = engine.py_gather_context(str(big_readme_repo), step="implement", run_mode="auto").format()
    assert call["stdin"] == expected
    assert call["args"] == [
        "--model",
        "opus",
        "--print",
        "--permission-mode",
        "acceptEdits",
        "--allowedTools=Bash(git add:*),Bash(git commit:*)",
    ]


def test_run_step_refuses_a_long_interactive_prompt_naming_its_largest_sections(fake_agents, big_readme_repo):
    with pytest.raises(RuntimeError) as refused:
        engine.run_step("implement", str(big_readme_repo), auto=False)
    components = engine.py_gather_context(str(big_readme_repo), step="implement")
    size = len(components.format().encode())
    readme_tokens = engine.py_count_tokens(prompt_of(200_000))
    message = str(refused.value)
    assert message.startswith(
        f"execution failed: prompt too large for an interactive run: {size} bytes, over the 131071-byte limit "
        "of one command-line argument (the terminal owns the agent's standard input); largest sections: "
        f"document README.md 200000 bytes ({readme_tokens} tokens), step implement "
    )
    assert fake_agents.calls() == []


@pytest.mark.parametrize("backend", BACKENDS)
def test_a_prompt_that_reads_as_an_option_is_never_an_argument(fake_agents, tmp_path, backend):
    prompt = "--help and more"
    assert launch(backend, prompt, cwd=str(tmp_path)).exit_code == 0
    call = only_call(fake_agents)
    assert call["stdin"] == prompt
    assert prompt not in call["args"]
    with pytest.raises(
        RuntimeError, match='^execution failed: a prompt that begins with "-" would be read as an option'
    ):
        launch(backend, prompt, auto=False, cwd=str(tmp_path))
    assert len(fake_agents.calls()) == 1
