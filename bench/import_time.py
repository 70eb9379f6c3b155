"""Median extra time that `import vantorel` adds to a bare interpreter start.

Runs `python -c pass` and `python -c "import vantorel"` alternately, many times each, and
prints both medians and their difference (target: under 5 ms).
"""

import statistics
import subprocess
import sys
import time

RUNS = 60


def timed(code):
    started = time.perf_counter()
    subprocess.run([sys.executable, "-c", code], check=True)
    return time.perf_counter() - started


def main():
    timed("import vantorel")  # warm the file cache
    bare, loaded = [], []
    for _ in range(RUNS):
        bare.append(timed("pass"))
        loaded.append(timed("import vantorel"))
    bare_ms = statistics.median(bare) * 1000
    loaded_ms = statistics.median(loaded) * 1000
    print(f"bare interpreter:      {bare_ms:7.2f} ms (median of {RUNS})")
    print(f"with import vantorel:  {loaded_ms:7.2f} ms")
    print(f"extra for the import:  {loaded_ms - bare_ms:7.2f} ms (target < 5 ms)")


if __name__ == "__main__":
    main()
