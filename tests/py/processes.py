"""Helpers for tests that start processes which must not outlive the test: pid files,
liveness, and a Python child running a script with a deadline."""

import os
import signal
import subprocess
import sys
import time
from pathlib import Path


def alive(pid):
    """Running (a zombie counts as ended)."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except (FileNotFoundError, ProcessLookupError):
        return False
    return stat.rsplit(")", 1)[1].split()[0] != "Z"


def end(pid, timeout=5.0):
    """Kills `pid` and waits until it has ended."""
    os.kill(pid, signal.SIGKILL)
    deadline = time.monotonic() + timeout
    while alive(pid) and time.monotonic() < deadline:
        time.sleep(0.01)


def read_pid(path, timeout=10.0):
    """The pid a process wrote to `path`, waiting for it to appear."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        text = path.read_text().strip() if path.exists() else ""
        if text:
            return int(text)
        time.sleep(0.02)
    raise AssertionError(f"{path} was never written")


class PidFiles:
    """A folder where fakes write their pids; at the end every process named there must have
    ended (survivors are killed, then reported)."""

    def __init__(self, directory):
        self.directory = directory
        directory.mkdir()

    def path(self, name):
        return self.directory / f"{name}.pid"

    def pid(self, name, timeout=10.0):
        return read_pid(self.path(name), timeout)

    def survivors(self):
        found = []
        for file in sorted(self.directory.glob("*.pid")):
            text = file.read_text().strip()
            if text and alive(int(text)):
                found.append((file.stem, int(text)))
        return found

    def check_none_left(self):
        survivors = self.survivors()
        for _, pid in survivors:
            end(pid)
        assert survivors == [], f"processes left behind: {survivors}"


class PythonChild:
    """`script` run by this interpreter in a new session (so a signal to its process group
    reaches it and its children only), stdin at end of file, output captured."""

    def __init__(self, script_path, script):
        script_path.write_text(script)
        self.started = time.monotonic()
        self.process = subprocess.Popen(
            [sys.executable, str(script_path)],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            start_new_session=True,
        )

    def signal(self, number, group=False):
        if group:
            os.killpg(self.process.pid, number)
        else:
            os.kill(self.process.pid, number)

    def finish(self, timeout=20.0):
        """(return code, stdout, stderr); a child that does not end in time is killed and fails
        the test."""
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            out, err = self.process.communicate()
            raise AssertionError(f"the Python child did not end in {timeout} s:\n{out}\n{err}") from None
        return self.process.returncode, out, err
