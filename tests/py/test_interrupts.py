"""Signals during a call: Ctrl-C and a SIGTERM whose handler raises end the running child,
stop the call at once and raise the handler's exception (never a RuntimeError); an
interactive agent owns the terminal's Ctrl-C as system(3) children do. Each case runs in a
Python child with a deadline; every process of the test must have ended afterwards."""

import signal
import time

import pytest
from processes import PidFiles, PythonChild, alive

PRELUDE = """
import os, signal, sys, vantorel
engine, ops = vantorel.engine, vantorel.ops

class Terminated(Exception):
    pass

def raise_terminated(number, frame):
    raise Terminated()

if {handle_sigterm}:
    signal.signal(signal.SIGTERM, raise_terminated)
report = os.fdopen(os.dup(1), "w", buffering=1)
os.dup2(os.open(os.devnull, os.O_WRONLY), 1)  # what a streaming run shows
"""

AGENT_RUN = """
try:
    result = engine.py_launch_agent("claude", "P", auto={auto}, stream={stream})
    print("returned", result.exit_code, file=report)
except KeyboardInterrupt:
    print("KeyboardInterrupt", file=report)
except Terminated:
    print("Terminated", file=report)
try:
    os.kill(os.getpid(), signal.SIGINT)  # Ctrl-C works again after the call
    time.sleep(1)
    print("SIGINT ignored after the call", file=report)
except KeyboardInterrupt:
    print("SIGINT handled after the call", file=report)
"""

MODES = {"batch": (True, False), "streaming": (True, True), "interactive": (False, False)}


@pytest.fixture
def pids(tmp_path):
    files = PidFiles(tmp_path / "pids")
    yield files
    files.check_none_left()


def run_agent_and_signal(tmp_path, pids, mode, number, group, handle_sigterm=False):
    auto, stream = MODES[mode]
    script = (
        "import time\n"
        + PRELUDE.format(handle_sigterm=handle_sigterm)
        + AGENT_RUN.format(auto=auto, stream=stream)
    )
    child = PythonChild(tmp_path / "run.py", script)
    agent = pids.pid("agent")
    time.sleep(0.2)  # the call is waiting for the agent now
    child.signal(number, group=group)
    signalled = time.monotonic()
    code, out, err = child.finish()
    return agent, out.splitlines(), err, time.monotonic() - signalled


# The agent sleeps until a signal ends it (sleep keeps default dispositions).
SLEEPER = "echo $$ > '{pid}'; exec sleep 60"


@pytest.mark.parametrize("mode", ["batch", "streaming"])
@pytest.mark.parametrize("group", [False, True], ids=["to-python", "ctrl-c-to-the-group"])
def test_ctrl_c_during_a_headless_run_ends_the_agent_and_raises_keyboard_interrupt(
    fake_agents, pids, tmp_path, mode, group
):
    fake_agents.script(SLEEPER.format(pid=pids.path("agent")))
    agent, lines, err, took = run_agent_and_signal(tmp_path, pids, mode, signal.SIGINT, group)
    assert lines == ["KeyboardInterrupt", "SIGINT handled after the call"], err
    assert "RuntimeError" not in err
    assert not alive(agent)
    assert took < 5, "the call went on after the interrupt"


@pytest.mark.parametrize("mode", ["batch", "streaming", "interactive"])
def test_a_sigterm_handler_that_raises_ends_the_agent_and_its_exception_propagates(
    fake_agents, pids, tmp_path, mode
):
    fake_agents.script(SLEEPER.format(pid=pids.path("agent")))
    agent, lines, err, took = run_agent_and_signal(
        tmp_path, pids, mode, signal.SIGTERM, False, handle_sigterm=True
    )
    assert lines == ["Terminated", "SIGINT handled after the call"], err
    assert not alive(agent)
    assert took < 5


def test_an_agent_that_ignores_sigterm_is_killed(fake_agents, pids, tmp_path):
    fake_agents.script("trap '' TERM; " + SLEEPER.format(pid=pids.path("agent")))
    agent, lines, err, _ = run_agent_and_signal(tmp_path, pids, "batch", signal.SIGINT, False)
    assert lines[0] == "KeyboardInterrupt", err
    assert not alive(agent)


def test_an_interactive_agent_owns_ctrl_c(fake_agents, pids, tmp_path):
    # SIGINT to Python alone is ignored while the agent runs; the agent finishes its work.
    fake_agents.script(f"echo $$ > '{pids.path('agent')}'; sleep 1; exit 7")
    _, lines, err, _ = run_agent_and_signal(tmp_path, pids, "interactive", signal.SIGINT, False)
    assert lines == ["returned 7", "SIGINT handled after the call"], err
    # Ctrl-C on the terminal reaches the agent, which ends as it chooses (here by the signal).
    fake_agents.script(SLEEPER.format(pid=pids.path("agent")))
    pids.path("agent").unlink()
    agent, lines, err, _ = run_agent_and_signal(tmp_path, pids, "interactive", signal.SIGINT, True)
    assert lines == ["returned 1", "SIGINT handled after the call"], err
    assert not alive(agent)


UNTIL_INTERRUPTED = """
try:
    {call}
    print("returned", file=report)
except KeyboardInterrupt:
    print("KeyboardInterrupt", file=report)
"""


def until_interrupted(call, repo):
    """A child script that makes one core call and reports whether it returned or was interrupted."""
    return PRELUDE.format(handle_sigterm=False) + UNTIL_INTERRUPTED.format(call=call.format(repo=str(repo)))


def test_ctrl_c_while_next_waits_for_the_merge(repo, fake_agents, fake_gh, tmp_path):
    fake_agents.script("""printf '%s' '{"title": "wrap up", "body": "done"}'""")
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature work", {"feature.txt": "f\n"})
    repo.git("push", "-q", "-u", "origin", "feature")
    fake_gh.add_pr("feature")  # it stays open: next polls every five seconds for up to ten minutes
    script = until_interrupted("ops.py_next_branch({repo!r}, block=True)", repo)
    child = PythonChild(tmp_path / "next.py", script)
    deadline = time.monotonic() + 20
    while not any(call[:2] == ["pr", "merge"] for call in fake_gh.calls()) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert any(call[:2] == ["pr", "merge"] for call in fake_gh.calls()), "next never reached the merge"
    time.sleep(0.5)  # polling now
    child.signal(signal.SIGINT)
    signalled = time.monotonic()
    code, out, err = child.finish()
    assert out.splitlines() == ["KeyboardInterrupt"], err
    assert "RuntimeError" not in err
    assert time.monotonic() - signalled < 5


def test_ctrl_c_while_an_agent_writes_the_commit_message_stops_the_workflow(
    repo, fake_agents, pids, tmp_path
):
    fake_agents.script(SLEEPER.format(pid=pids.path("agent")))
    repo.write("thing.txt", "new\n")
    before = repo.head()
    child = PythonChild(
        tmp_path / "commit.py", until_interrupted("ops.py_commit_workflow({repo!r}, lint=False)", repo)
    )
    agent = pids.pid("agent")
    time.sleep(0.2)
    child.signal(signal.SIGINT)
    code, out, err = child.finish()
    assert out.splitlines() == ["KeyboardInterrupt"], err
    assert "RuntimeError" not in err
    assert not alive(agent)
    assert repo.head() == before  # nothing was committed after the interrupt


def test_ctrl_c_in_the_middle_of_a_rebase_leaves_no_rebase_behind(repo, pids, tmp_path):
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature work", {"feature.txt": "f\n"})
    repo.git("checkout", "-q", "main")
    repo.commit("main moves", {"main.txt": "m\n"})
    repo.git("checkout", "-q", "feature")
    before = repo.head()
    hooks = tmp_path / "hooks"
    hooks.mkdir()
    # git runs post-checkout while the rebase's state exists: stop there until Ctrl-C.
    (hooks / "post-checkout").write_text(f"#!/bin/sh\necho $$ > '{pids.path('hook')}'\nexec sleep 60\n")
    (hooks / "post-checkout").chmod(0o755)
    repo.git("config", "core.hooksPath", str(hooks))
    script = until_interrupted('engine.git.py_git_rebase({repo!r}, "main")', repo)
    child = PythonChild(tmp_path / "rebase.py", script)
    pids.pid("hook")
    assert (repo.path / ".git" / "rebase-merge").exists()
    child.signal(signal.SIGINT, group=True)
    code, out, err = child.finish()
    assert out.splitlines() == ["KeyboardInterrupt"], err
    assert not (repo.path / ".git" / "rebase-merge").exists()
    assert repo.head() == before
    assert repo.git("branch", "--show-current") == "feature"
