"""vr on a terminal and under signals: the live status line, Ctrl-C and SIGTERM while an
agent runs (the agent must not outlive vr)."""

import os
import pty
import select
import signal
import subprocess
import time

import pytest
from vr_cli import VR


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie has ended; only its parent has not reaped it yet.
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().split(") ")[1][0] != "Z"


def wait_for(condition, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


@pytest.fixture
def sleeping_agent(repo, fake_agents, tmp_path):
    """An agent that writes its pid, then sleeps `seconds` and says it finished."""
    pid_file = tmp_path / "agent.pid"

    def script(seconds):
        fake_agents.script(f"echo $$ > {pid_file}; sleep {seconds}; echo finished")
        return pid_file

    return script


def read_terminal(controller, child, until, timeout=30):
    screen, deadline = b"", time.monotonic() + timeout
    while time.monotonic() < deadline and not until(screen):
        ready, _, _ = select.select([controller], [], [], 0.1)
        if ready:
            try:
                screen += os.read(controller, 65536)
            except OSError:
                break
        elif child.poll() is not None:
            break
    return screen.decode(errors="replace")


def test_live_status_repaints_with_the_elapsed_time_on_a_terminal(repo, sleeping_agent):
    sleeping_agent(2.5)
    controller, terminal = pty.openpty()
    child = subprocess.Popen(
        [str(VR), "implement"], cwd=repo.path, stdin=terminal, stdout=terminal, stderr=terminal
    )
    os.close(terminal)
    try:
        screen = read_terminal(controller, child, lambda seen: b"finished" in seen)
        assert child.wait(timeout=30) == 0
    finally:
        if child.poll() is None:
            child.kill()
        os.close(controller)
    assert "implement with claude:opus (auto)" in screen
    assert "agent claude running" in screen
    # Repainted during the agent's sleep: the elapsed seconds count up on the one line.
    assert "· 1s" in screen and "· 2s" in screen, screen
    assert screen.rstrip().endswith("finished")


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
        assert wait_for(lambda: pid_file.exists() and pid_file.read_text().strip())
        agent = int(pid_file.read_text())
        child.send_signal(sent)
        out, err = child.communicate(timeout=10)
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()  # reaps it and closes the pipes
        if agent is not None and alive(agent):
            os.kill(agent, signal.SIGKILL)
    assert child.returncode == code, err
    assert "Traceback" not in err
    assert err.strip().splitlines()[-1] in ("vr: interrupted", "vr: terminated")
    assert "finished" not in out
    assert not alive(agent), "the agent outlived vr"


def test_the_live_line_makes_way_for_a_program_that_writes_to_the_terminal(repo, fake_agents):
    fake_agents.script("""printf '%s' '{"title": "add thing", "body": ""}'""")
    (repo.path / ".vr").mkdir()
    (repo.path / ".vr/config.yaml").write_text('lint_check: "echo LINT-SAYS-HELLO; sleep 1"\n')
    repo.write("thing.txt", "new\n")
    controller, terminal = pty.openpty()
    child = subprocess.Popen(
        [str(VR), "ops", "commit", "--no-push"],
        cwd=repo.path,
        stdin=terminal,
        stdout=terminal,
        stderr=terminal,
    )
    os.close(terminal)
    try:
        screen = read_terminal(
            controller, child, lambda seen: child.poll() is not None and b"add thing" in seen
        )
        assert child.wait(timeout=30) == 0, screen
    finally:
        if child.poll() is None:
            child.kill()
        os.close(controller)
    before, _, after = screen.partition("LINT-SAYS-HELLO")
    assert after, screen
    # No redraw over the linter's output: after it, stages are plain lines.
    assert "\x1b[2K" not in after and "\x1b[1A" not in after, repr(after)
    assert "vr: agent claude running" in after
