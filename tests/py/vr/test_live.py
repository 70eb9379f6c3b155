"""The live view of a headless run: the agent's words and each tool call as they come (plain
lines when piped), a summary at the end, only the last words and the summary with -q, a
failure said in the agent's words, and what was shown kept on the screen after Ctrl-C."""

import json
import subprocess

import pytest
from vr_cli import VR, final_screen, on_a_terminal, vr


def claude_events(root):
    return [
        {"type": "system", "subtype": "init", "session_id": "s1"},
        {"type": "assistant", "message": {"content": [{"type": "text", "text": "Looking at the code."}]}},
        {
            "type": "assistant",
            "message": {
                "content": [
                    {"type": "tool_use", "name": "Edit", "input": {"file_path": f"{root}/src/app.py"}},
                    {"type": "tool_use", "name": "Bash", "input": {"command": "pytest -q\necho second"}},
                ]
            },
        },
        {"type": "assistant", "message": {"content": [{"type": "text", "text": "All done."}]}},
        {
            "type": "result",
            "subtype": "success",
            "is_error": False,
            "num_turns": 3,
            "total_cost_usd": 0.0123,
            "usage": {"input_tokens": 1234, "output_tokens": 56},
            "result": "All done.",
        },
    ]


CODEX_EVENTS = [
    {"type": "thread.started", "thread_id": "t1"},
    {"type": "item.started", "item": {"type": "command_execution", "command": "/bin/bash -lc 'ls -la'"}},
    {"type": "item.completed", "item": {"type": "file_change", "changes": [{"path": "src/app.py"}]}},
    {"type": "item.completed", "item": {"type": "agent_message", "text": "Done."}},
    {"type": "turn.completed", "usage": {"input_tokens": 10, "output_tokens": 5}},
]


GEMINI_EVENTS = [
    {"type": "init", "session_id": "g1", "model": "gemini-2.5-pro"},
    {"type": "message", "role": "user", "content": "the prompt"},
    {"type": "message", "role": "assistant", "content": "Let me ", "delta": True},
    {"type": "message", "role": "assistant", "content": "look.\nFirst ", "delta": True},
    {"type": "message", "role": "assistant", "content": "the tests.", "delta": True},
    {
        "type": "tool_use",
        "tool_name": "run_shell_command",
        "tool_id": "t1",
        "parameters": {"command": "make test"},
    },
    {"type": "tool_result", "tool_id": "t1", "status": "success", "output": "ok"},
    {"type": "message", "role": "assistant", "content": "All ", "delta": True},
    {"type": "message", "role": "assistant", "content": "good.", "delta": True},
    {"type": "result", "status": "success", "stats": {"input_tokens": 20, "output_tokens": 7}},
]


def printing(fake_agents, tmp_path, events, then=""):
    """The agent prints `events` as JSON lines, then runs `then`."""
    stream = tmp_path / "events.jsonl"
    stream.write_text("".join(json.dumps(event) + "\n" for event in events))
    fake_agents.script(f"cat {stream}; {then}")


@pytest.mark.parametrize(
    ("model", "quiet", "out", "summary"),
    [
        (
            "claude",
            False,
            "Looking at the code.\n→ Edit src/app.py\n→ Bash: pytest -q …\nAll done.\n",
            "vr: implement finished: 3 turns · $0.0123 · 1,234 tokens in, 56 out\n",
        ),
        (
            "claude",
            True,
            "All done.\n",
            "vr: implement finished: 3 turns · $0.0123 · 1,234 tokens in, 56 out\n",
        ),
        (
            "codex",
            False,
            "→ run: ls -la\n→ edit src/app.py\nDone.\n",
            "vr: implement finished: 10 tokens in, 5 out\n",
        ),
        (
            "gemini",
            False,
            "Let me look.\nFirst the tests.\n→ run_shell_command: make test\nAll good.\n",
            "vr: implement finished: 20 tokens in, 7 out\n",
        ),
        ("gemini", True, "All good.\n", "vr: implement finished: 20 tokens in, 7 out\n"),
    ],
)
def test_a_headless_run_shows_what_the_agent_does_and_a_summary(
    feature, fake_agents, tmp_path, model, quiet, out, summary
):
    events = {"claude": claude_events(feature.path), "codex": CODEX_EVENTS, "gemini": GEMINI_EVENTS}[model]
    printing(fake_agents, tmp_path, events)
    run = vr("implement", "--model", model, *(["-q"] if quiet else []), cwd=feature.path)
    assert (run.code, run.out) == (0, out), run
    assert run.err.endswith(summary), run
    if quiet:
        assert run.err == summary, run
    switches = fake_agents.calls()[0]["args"]
    assert ("--json" in switches) if model == "codex" else ("stream-json" in switches)


@pytest.mark.parametrize(
    ("code", "said"),
    [
        (1, "vr: claude exited with status 1: Invalid API key (claude could not log in"),
        (0, "vr: claude reported a failure: Invalid API key"),  # its status says success; it did not
    ],
)
def test_a_failure_the_agent_reports_is_said_in_its_words(feature, fake_agents, tmp_path, code, said):
    failed = {"type": "result", "subtype": "success", "is_error": True, "result": "Invalid API key"}
    printing(fake_agents, tmp_path, [failed], then=f"exit {code}")
    run = vr("implement", cwd=feature.path)
    assert run.code == 1, run
    assert said in run.err, run
    assert "Traceback" not in run.err and '"type"' not in run.err, run


def test_what_was_shown_stays_on_the_screen_after_ctrl_c(feature, fake_agents, tmp_path):
    printing(fake_agents, tmp_path, claude_events(feature.path)[:3], then="sleep 30")
    run = on_a_terminal("implement", cwd=feature.path, keys=("pytest -q", "\x03"), columns=100)
    assert run.code == 130, run
    assert final_screen(run.out) == [
        "Looking at the code.",
        "→ Edit src/app.py",
        "→ Bash: pytest -q …",
        "",
        "vr: interrupted",
    ], repr(run.out)


def test_the_live_line_runs_below_the_agents_words_on_a_terminal(feature, fake_agents, tmp_path):
    printing(fake_agents, tmp_path, claude_events(feature.path), then="sleep 1.5")
    run = on_a_terminal(
        "implement", cwd=feature.path, until=lambda screen: "finished: 3 turns" in screen, columns=100
    )
    assert run.code == 0, run
    assert final_screen(run.out) == [
        "Looking at the code.",
        "→ Edit src/app.py",
        "→ Bash: pytest -q …",
        "All done.",
        "vr: implement finished: 3 turns · $0.0123 · 1,234 tokens in, 56 out",
    ], repr(run.out)
    # The live line was drawn after the agent's words came, with the elapsed time.
    after = run.out[run.out.index("All done.") :]
    assert "implement with claude:opus (auto)" in after and "· 1s" in after, repr(after)


def test_a_reader_that_goes_away_does_not_stop_the_agent(feature, fake_agents, tmp_path):
    # vr implement | head -1: the agent finishes its work; vr exits with its status.
    events = claude_events(feature.path)
    first, rest = tmp_path / "first.jsonl", tmp_path / "rest.jsonl"
    first.write_text(json.dumps(events[1]) + "\n")
    rest.write_text("".join(json.dumps(event) + "\n" for event in events[2:] * 50))
    fake_agents.script(f"cat {first}; sleep 0.5; cat {rest}; echo finished > done.txt")
    child = subprocess.Popen(
        [str(VR), "implement"],
        cwd=feature.path,
        stdin=subprocess.DEVNULL,  # what is piped to vr goes into the prompt
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    )
    try:
        assert child.stdout.readline() == b"Looking at the code.\n"
        child.stdout.close()
        err = child.stderr.read().decode()
        assert child.wait(timeout=30) == 0, err
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        child.stderr.close()
    assert (feature.path / "done.txt").read_text() == "finished\n"
    assert "Traceback" not in err and "Exception ignored" not in err, err
    assert "vr: implement finished: 3 turns" in err


def test_an_event_of_many_megabytes_is_read_whole(feature, fake_agents, tmp_path):
    # A tool's whole output in one event line, handed over in pieces.
    output = {"type": "user", "message": {"content": [{"type": "tool_result", "content": "x" * 20_000_000}]}}
    printing(fake_agents, tmp_path, [output, *claude_events(feature.path)[1:]])
    run = vr("implement", cwd=feature.path, timeout=60)
    assert (run.code, run.out.splitlines()[0]) == (0, "Looking at the code."), run.err


def test_control_characters_from_the_model_do_not_reach_the_terminal(feature, fake_agents, tmp_path):
    text = "Done.\x1b]0;pwned\x07\x1b[2J\rhidden"
    said = {"type": "assistant", "message": {"content": [{"type": "text", "text": text}]}}
    printing(fake_agents, tmp_path, [said])
    run = on_a_terminal("implement", cwd=feature.path, columns=100)
    assert run.code == 0, run
    assert "\x1b]0;" not in run.out and "\x1b[2J" not in run.out
    assert final_screen(run.out)[0] == "Done.�]0;pwned��[2J�hidden"
    piped = vr("implement", cwd=feature.path)
    assert "Done.\x1b]0;pwned\x07\x1b[2J" in piped.out  # a program reading a pipe gets it as it is


def test_each_call_stays_one_line_of_a_narrow_terminal(feature, fake_agents, tmp_path):
    command = "pytest tests/test_" + "long_name_" * 8 + ".py -q"
    call = {"type": "tool_use", "id": "t1", "name": "Bash", "input": {"command": command}}
    failed = {
        "type": "tool_result",
        "tool_use_id": "t1",
        "is_error": True,
        "content": "Exit code 1\n1 failed",
    }
    printing(
        fake_agents,
        tmp_path,
        [
            {"type": "assistant", "message": {"content": [call]}},
            {"type": "user", "message": {"content": [failed]}},
            {"type": "assistant", "message": {"content": [{"type": "text", "text": "Done."}]}},
        ],
    )
    run = on_a_terminal("implement", cwd=feature.path, columns=60, until=lambda screen: "finished" in screen)
    assert run.code == 0, run
    lines = final_screen(run.out, columns=60)
    assert lines[:3] == [
        f"→ Bash: {command}"[:59] + "…",
        f"! failed Bash: {command}"[:59] + "…",
        "Done.",
    ], lines
    piped = vr("implement", cwd=feature.path)  # a program reading a pipe gets whole lines
    assert piped.out.splitlines()[0] == f"→ Bash: {command}"
    assert f"! failed Bash: {command} (exit code 1: 1 failed)\n" in piped.err


def test_a_silent_agent_shows_how_long_and_is_ended_after_agent_idle_timeout(feature, fake_agents, tmp_path):
    feature.write(".vr/config.yaml", "agent_idle_timeout: 5\n")
    printing(fake_agents, tmp_path, claude_events(feature.path)[:2], then="sleep 60")
    run = on_a_terminal("implement", cwd=feature.path, columns=100, timeout=40)
    assert run.code == 1, run
    assert "last event 3s ago" in run.out  # on the live line, while it waited
    assert final_screen(run.out) == [
        "Looking at the code.",
        "vr: execution failed: claude sent nothing for 5 s; ended it (agent_idle_timeout)",
    ], repr(run.out)


# codex 0.169's events for a command its sandbox denied (when it sends them: mostly it sends
# none) and for a command that failed.
CODEX_DENIED = [
    {
        "type": "item.completed",
        "item": {
            "type": "command_execution",
            "command": "/bin/bash -lc 'git commit -m x'",
            "aggregated_output": "fatal: Unable to create '/r/.git/index.lock': Read-only file system\n",
            "exit_code": 128,
            "status": "failed",
        },
    },
    {
        "type": "item.completed",
        "item": {
            "type": "command_execution",
            "command": "/bin/bash -lc 'make test'",
            "aggregated_output": "running\nmake: *** [test] Error 2\n",
            "exit_code": 2,
            "status": "failed",
        },
    },
    {"type": "item.completed", "item": {"type": "agent_message", "text": "Could not commit."}},
]


def test_a_command_codexs_sandbox_denied_is_listed_with_how_to_allow_it(feature, fake_agents, tmp_path):
    printing(fake_agents, tmp_path, CODEX_DENIED)
    run = vr("implement", "--model", "codex", cwd=feature.path)
    assert run.code == 0, run
    assert (
        "! refused run: git commit -m x (sandbox: exit code 128: "
        "fatal: Unable to create '/r/.git/index.lock': Read-only file system)\n"
        "! failed run: make test (exit code 2: make: *** [test] Error 2)\n"
    ) in run.err, run
    assert run.err.endswith(
        "vr: codex was refused `git commit -m x`: allow it with `allow: [git commit -m x]` in .vr/config.yaml\n"
    ), run
    as_json = vr("implement", "--model", "codex", "--json", cwd=feature.path).json()
    assert (as_json["refused"], as_json["stdout"]) == (["git commit -m x"], "Could not commit.")
