"""Prompt gathering over many documents against the obvious pure-Python read.

Builds a repository of 2,000 Markdown files (a scratch/ tree, a wave roadmap and top-level
documents, up to 200 KB each), then times py_gather_context with its documents phase and,
in the same run, reading the same files with pathlib. Prints both medians and the ratio
(target: at most 0.5).
"""

import random
import statistics
import string
import sys
import tempfile
import time
from pathlib import Path

import vantorel

FILES = 2000
MAX_SIZE = 200 * 1024
RUNS = 7


def make_repository(root):
    rng = random.Random(7)
    words = ["".join(rng.choices(string.ascii_lowercase, k=rng.randint(2, 9))) for _ in range(3000)]
    words += ["na\u00efve", "\u00fcber", "\u65e5\u672c", "caf\u00e9"]
    paragraph = " ".join(rng.choices(words, k=4000)) + "\n\n"
    folders = [root / "scratch", root / "roadmap" / "w1", root]
    folders += [root / "scratch" / f"topic-{i}" / f"part-{j}" for i in range(10) for j in range(5)]
    for folder in folders:
        folder.mkdir(parents=True, exist_ok=True)
    paths = []
    for index in range(FILES):
        folder = folders[index % len(folders)]
        size = rng.randint(1024, MAX_SIZE)
        text = f"# Document {index}\n\n" + (paragraph * (size // len(paragraph) + 1))
        path = folder / f"doc-{index:04d}.md"
        path.write_text(text[:size].rsplit(" ", 1)[0] + "\n")
        paths.append(path)
    return paths


def read_with_pathlib(root):
    texts = []
    for path in sorted((root / "scratch").rglob("*.md")):
        texts.append(path.read_text())
    roadmap = root / "roadmap" / "w1"
    for path in sorted(roadmap.glob("*.md")):
        texts.append(path.read_text())
    for path in sorted(root.glob("*.md")):
        texts.append(path.read_text())
    return texts


def median_seconds(function):
    samples = []
    for _ in range(RUNS):
        started = time.perf_counter()
        result = function()
        samples.append(time.perf_counter() - started)
        del result
    return statistics.median(samples)


def main():
    with tempfile.TemporaryDirectory() as directory:
        root = Path(directory)
        paths = make_repository(root)
        total = sum(path.stat().st_size for path in paths)
        expected = len(read_with_pathlib(root))

        def gather():
            return vantorel.engine.py_gather_context(str(root), wave="w1", diff_files=False)

        gather()  # warm the page cache
        assert expected == FILES
        native = median_seconds(gather)
        python = median_seconds(lambda: read_with_pathlib(root))
    print(
        f"{FILES} Markdown files, {total / 1e6:.1f} MB, median of {RUNS} runs (Python {sys.version.split()[0]})"
    )
    print(f"py_gather_context (vrdocs): {native * 1000:8.1f} ms")
    print(f"pathlib read_text:          {python * 1000:8.1f} ms")
    print(f"ratio native / pathlib:     {native / python:8.2f}  (target <= 0.5)")


if __name__ == "__main__":
    main()
