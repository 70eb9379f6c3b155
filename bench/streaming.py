"""Streaming agent output: 100 MB printed by the agent as one line and as 1,000,000 lines,
run through engine.py_launch_agent(stream=True) (shown on stdout and kept, up to the 64 MiB
limit), against `cat` of the same data into a pipe, in the same run.

The agent is a stand-in on a temporary PATH that is `exec cat DATA`, so both sides move the
same bytes from the same file; the peer is `cat DATA | cat > /dev/null`. Our stdout goes to
/dev/null, then to a pipe read by `cat > /dev/null`. Target: each within 2x of the peer.
The two run in turn, nine times, and the ratio is taken pair by pair (so a machine whose
speed drifts does not skew it); figures are medians. CPU time (this process with its
threads, and the children it waited for: the agent, or both cats) is shown beside the wall
time: on a busy machine it moves less. In the pipe case our output crosses a second pipe,
to a third process, that the peer does not have. The call is timed; turning the kept
output into a Python string happens when `result.stdout` is read, and is shown on its own.
"""

import os
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

import vantorel

SIZE = 100_000_000
RUNS = 9


def timed(function):
    """(wall seconds, CPU seconds of this process and the children it waited for) of one
    call; what it returns is dropped outside the timing."""
    before = os.times()
    started = time.perf_counter()
    returned = function()
    seconds = time.perf_counter() - started
    after = os.times()
    del returned
    cpu = sum(after[i] - before[i] for i in range(4))  # user, system, children's user and system
    return seconds, cpu


def paired(ours, peer):
    """Medians over RUNS turns, taken in turn: (wall of ours, wall of peer, ratio of walls,
    CPU of ours, CPU of peer, ratio of CPU), each ratio pair by pair."""
    pairs = [(timed(ours), timed(peer)) for _ in range(RUNS)]
    return (
        statistics.median(a[0] for a, _ in pairs),
        statistics.median(b[0] for _, b in pairs),
        statistics.median(a[0] / b[0] for a, b in pairs),
        statistics.median(a[1] for a, _ in pairs),
        statistics.median(b[1] for _, b in pairs),
        statistics.median(a[1] / b[1] for a, b in pairs if b[1] > 0),
    )


def make_data(directory):
    one_line = directory / "one-line"
    one_line.write_bytes(b"x" * (SIZE - 1) + b"\n")
    lines = directory / "lines"
    line = b"y" * 99 + b"\n"
    lines.write_bytes(line * (SIZE // len(line)))
    return {"one line of 100 MB": one_line, "1,000,000 lines of 100 B": lines}


def install_agent(directory):
    bin_dir = directory / "bin"
    bin_dir.mkdir()
    agent = bin_dir / "claude"
    agent.write_text('#!/bin/sh\nexec cat "$BENCH_DATA"\n')
    agent.chmod(0o755)
    os.environ["PATH"] = f"{bin_dir}{os.pathsep}{os.environ['PATH']}"


class StdoutTo:
    """This process's stdout sent to /dev/null, or to a pipe drained by `cat > /dev/null`."""

    def __init__(self, kind):
        self.kind = kind

    def __enter__(self):
        self.saved = os.dup(1)
        if self.kind == "/dev/null":
            target = os.open(os.devnull, os.O_WRONLY)
            self.reader = None
        else:
            self.reader = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
            target = os.dup(self.reader.stdin.fileno())
        os.dup2(target, 1)
        os.close(target)
        return self

    def __exit__(self, *exc):
        os.dup2(self.saved, 1)
        os.close(self.saved)
        if self.reader is not None:
            self.reader.stdin.close()
            self.reader.wait()


def main():
    with tempfile.TemporaryDirectory() as temporary:
        directory = Path(temporary)
        datasets = make_data(directory)
        install_agent(directory)
        print(
            f"{'output':<26} {'stdout':<10} {'vantorel':>10} {'cat | cat':>10} {'ratio':>7}"
            f"   {'cpu: ours':>10} {'cat | cat':>10} {'ratio':>7}"
        )
        for name, path in datasets.items():
            os.environ["BENCH_DATA"] = str(path)
            for kind in ("/dev/null", "pipe"):

                def peer(path=path):
                    subprocess.run(["sh", "-c", f"cat '{path}' | cat > /dev/null"], check=True)

                with StdoutTo(kind):
                    ours, theirs, ratio, cpu_ours, cpu_theirs, cpu_ratio = paired(
                        lambda: vantorel.engine.py_launch_agent("claude", "", stream=True), peer
                    )
                print(
                    f"{name:<26} {kind:<10} {ours * 1000:>8.1f}ms {theirs * 1000:>8.1f}ms {ratio:>6.2f}x"
                    f"   {cpu_ours * 1000:>8.0f}ms {cpu_theirs * 1000:>8.0f}ms {cpu_ratio:>6.2f}x"
                )
            with StdoutTo("/dev/null"):
                result = vantorel.engine.py_launch_agent("claude", "", stream=True)
            started = time.perf_counter()
            kept = len(result.stdout)
            reading = time.perf_counter() - started
            print(
                f"{'':<26} kept {kept:,} characters (the rest counted and cut); "
                f"reading result.stdout once: {reading * 1000:.1f}ms"
            )


if __name__ == "__main__":
    main()
