"""Running the installed `vr` console script in a subprocess, as a person's shell would."""

import json
import subprocess
import sys
from pathlib import Path

VR = Path(sys.executable).parent / "vr"


class Run:
    def __init__(self, completed):
        self.code = completed.returncode
        self.out = completed.stdout
        self.err = completed.stderr

    def json(self):
        return json.loads(self.out)

    def __repr__(self):
        return f"exit {self.code}\nstdout: {self.out}\nstderr: {self.err}"


def vr(*args, cwd=None, stdin="", timeout=60):
    """`vr ARGS` in `cwd`, standard input from `stdin` (never a terminal)."""
    completed = subprocess.run(
        [str(VR), *map(str, args)], cwd=cwd, input=stdin, capture_output=True, text=True, timeout=timeout
    )
    return Run(completed)


def assert_failed_cleanly(run, code, message):
    """An expected failure: the exit code, the message on stderr, and no traceback."""
    assert run.code == code, run
    assert message in run.err, run
    assert "Traceback" not in run.err, run
