"""Running the installed `vr` console script in a subprocess, as a person's shell would: with
pipes, or on a pseudo-terminal."""

import json
import os
import pty
import re
import select
import subprocess
import sys
import time
from pathlib import Path

VR = Path(sys.executable).parent / "vr"


class Run:
    def __init__(self, code, out, err):
        self.code = code
        self.out = out
        self.err = err

    def json(self):
        return json.loads(self.out)

    def __repr__(self):
        return f"exit {self.code}\nstdout: {self.out}\nstderr: {self.err}"


def vr(*args, cwd=None, stdin="", timeout=60, env=None, terminal_stdin=False):
    """`vr ARGS` in `cwd`, standard input from `stdin` (never a terminal), or a terminal
    that types nothing when `terminal_stdin`; `env` adds to the environment."""
    environment = {**os.environ, **(env or {})}
    command = [str(VR), *map(str, args)]
    if not terminal_stdin:
        completed = subprocess.run(
            command, cwd=cwd, input=stdin, capture_output=True, text=True, timeout=timeout, env=environment
        )
        return Run(completed.returncode, completed.stdout, completed.stderr)
    controller, terminal = pty.openpty()
    try:
        completed = subprocess.run(
            command, cwd=cwd, stdin=terminal, capture_output=True, text=True, timeout=timeout, env=environment
        )
    finally:
        os.close(terminal)
        os.close(controller)
    return Run(completed.returncode, completed.stdout, completed.stderr)


def assert_failed_cleanly(run, code, message):
    """An expected failure: the exit code, the message on stderr, and no traceback."""
    assert run.code == code, run
    assert message in run.err, run
    assert "Traceback" not in run.err, run


def on_a_terminal(*args, cwd, env=None, until=None, answer=None, keys=None, columns=None, timeout=30):
    """Runs `vr ARGS` with a pseudo-terminal as its standard input, output and error, types
    `answer` (a line) once it asks "[y/N]", or `keys` = (text, typed) once the screen shows
    text, reads the screen until `until(screen)` holds or vr ends, and returns Run(exit code,
    screen, ""). `columns` sets the terminal's width. The terminal is vr's controlling
    terminal: typing "\x03" is Ctrl-C."""
    if answer is not None:
        keys = ("[y/N]", answer + "\n")
    controller, terminal = pty.openpty()
    environment = {**os.environ, **(env or {})}
    if columns is not None:
        import fcntl
        import struct
        import termios

        fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 50, columns, 0, 0))
        environment["COLUMNS"] = str(columns)
    child = subprocess.Popen(
        [str(VR), *map(str, args)],
        cwd=cwd,
        stdin=terminal,
        stdout=terminal,
        stderr=terminal,
        env=environment,
        start_new_session=True,
        preexec_fn=_take_the_terminal,
    )
    os.close(terminal)
    screen, typed, deadline = b"", False, time.monotonic() + timeout
    try:
        while time.monotonic() < deadline and not (until and until(screen.decode(errors="replace"))):
            ready, _, _ = select.select([controller], [], [], 0.1)
            if ready:
                try:
                    screen += os.read(controller, 65536)
                except OSError:
                    break
            if keys is not None and not typed and keys[0].encode() in screen:
                os.write(controller, keys[1].encode())
                typed = True
            if not ready and child.poll() is not None:
                break
        code = child.wait(timeout=30)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        os.close(controller)
    return Run(code, screen.decode(errors="replace"), "")


def _take_the_terminal():
    """In the child: its terminal becomes its controlling terminal, as in a shell, so that
    Ctrl-C typed there interrupts it."""
    import fcntl
    import termios

    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def final_screen(output, columns=100):
    """The lines a terminal `columns` wide shows once `output` (all a program wrote to it)
    is drawn: what was redrawn or erased is gone. Trailing blank lines left out."""
    import pyte

    screen = pyte.Screen(columns, 400)  # taller than any test's output: nothing scrolls off
    pyte.Stream(screen).feed(output.replace("\r\n", "\n").replace("\n", "\r\n"))
    lines = [line.rstrip() for line in screen.display]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def plain(screen):
    """A terminal's screen without style codes, as lines."""
    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", screen).replace("\r\n", "\n").splitlines()
