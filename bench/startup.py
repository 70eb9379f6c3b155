"""How fast the `vr` command starts: `vr --help`, `vr --version` and `vr tokens` on a small
file.

Runs the installed console script (beside this interpreter) many times, alternating the
commands, and prints each median with its ratio to the 100 ms target, beside a bare
interpreter start for reference.
"""

import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

RUNS = 40
TARGET_MS = 100.0
VR = Path(sys.executable).parent / "vr"


def timed(command):
    started = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return (time.perf_counter() - started) * 1000


def main():
    with tempfile.TemporaryDirectory() as directory:
        small = Path(directory) / "small.py"
        small.write_text("def add(a, b):\n    return a + b\n" * 20)
        commands = {
            "python -c pass": [sys.executable, "-c", "pass"],
            "vr --help": [str(VR), "--help"],
            "vr --version": [str(VR), "--version"],
            "vr tokens small.py": [str(VR), "tokens", str(small)],
        }
        for command in commands.values():
            timed(command)  # warm the file cache
        times = {name: [] for name in commands}
        for _ in range(RUNS):
            for name, command in commands.items():
                times[name].append(timed(command))
    for name, samples in times.items():
        median = statistics.median(samples)
        ratio = (
            ""
            if name.startswith("python")
            else f"  ratio to the {TARGET_MS:.0f} ms target: {median / TARGET_MS:.2f}"
        )
        print(f"{name:<20} {median:7.1f} ms (median of {RUNS}){ratio}")


if __name__ == "__main__":
    main()
