"""Throughput of cl100k_base token counting: vantorel against its peers.

Corpus: every .py file of the running Python's standard library (third-party packages
under site-packages excluded), concatenated, plus the texts of tests/data/cl100k-vectors.jsonl.
Prints MB/s of each counter on the same text in one run (best of several passes, after a
warm-up pass that also converts the text to UTF-8 once for everyone), checks that all
counters agree, and prints the ratios. Then, in a fresh interpreter: the first call (which
builds the tokenizer), the resident memory the tokenizer adds, and one pass over an ASCII
copy of the corpus with empty piece caches; last, the worst-case inputs.

Peers: `pip install -r requirements-bench.txt` (tiktoken, bpe-openai).
"""

import base64
import json
import pathlib
import random
import subprocess
import sys
import sysconfig
import tempfile
import time

import vantorel

ROOT = pathlib.Path(__file__).resolve().parents[1]
PATTERN = (
    r"(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*"
    r"|\s*[\r\n]+|\s+(?!\S)|\s+"
)
PASSES = 5
MB = 1_000_000


def corpus():
    stdlib = pathlib.Path(sysconfig.get_paths()["stdlib"])
    parts = [
        path.read_text(encoding="utf-8", errors="replace")
        for path in sorted(stdlib.rglob("*.py"))
        if not {"site-packages", "dist-packages"} & set(path.relative_to(stdlib).parts)
    ]
    with open(ROOT / "tests" / "data" / "cl100k-vectors.jsonl", encoding="utf-8") as vectors:
        parts.extend(json.loads(line)["text"] for line in vectors)
    return "".join(parts)


def peers():
    """The peer counters that are installed, by name."""
    try:
        import tiktoken
        from bpe_openai import _bindings
    except ImportError as missing:
        sys.exit(f"bench/tokens.py: {missing.name} is missing; run: pip install -r requirements-bench.txt")
    ranks = {}
    with open(ROOT / "resources" / "cl100k_base.tiktoken", "rb") as rank_file:
        for line in rank_file:
            token, rank = line.split()
            ranks[base64.b64decode(token)] = int(rank)
    encoding = tiktoken.Encoding(
        name="cl100k_base", pat_str=PATTERN, mergeable_ranks=ranks, special_tokens={}
    )
    bpe = _bindings.tokenizer_for_encoding("cl100k_base")
    return {"tiktoken": lambda text: len(encoding.encode_ordinary(text)), "bpe-openai": bpe.count}


def best_time(count, text):
    result, best = None, float("inf")
    for _ in range(PASSES):
        started = time.perf_counter()
        result = count(text)
        best = min(best, time.perf_counter() - started)
    return result, best


def in_fresh_interpreter(code, *args):
    done = subprocess.run([sys.executable, "-c", code, *args], capture_output=True, text=True, check=True)
    return done.stdout.strip()


FIRST_CALL = """
import time, vantorel
started = time.perf_counter()
vantorel.engine.py_count_tokens("x")
print((time.perf_counter() - started) * 1000)
"""

RESIDENT = """
import sys, time, vantorel
def rss_kb():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
with open(sys.argv[1], encoding="ascii") as corpus:
    text = corpus.read()  # ASCII, so Python keeps no UTF-8 copy of it to blur the measure
before = rss_kb()
vantorel.engine.py_count_tokens("x")
first = rss_kb()
started = time.perf_counter()
vantorel.engine.py_count_tokens(text)
seconds = time.perf_counter() - started
print(first - before, rss_kb() - before, len(text) / seconds / 1e6)
"""


def main():
    count = vantorel.engine.py_count_tokens
    text = corpus()
    size = len(text.encode("utf-8"))
    counters = {"vantorel": count, **peers()}
    for counter in counters.values():
        counter(text)  # warm-up: UTF-8 conversion, lazy tables

    print(f"corpus: {size / MB:.1f} MB ({len(text):,} characters)")
    speeds, counts = {}, {}
    for name, counter in counters.items():
        counts[name], seconds = best_time(counter, text)
        speeds[name] = size / MB / seconds
        print(f"{name:>10}: {counts[name]:>11,} tokens  {speeds[name]:8.1f} MB/s")
    agree = len(set(counts.values())) == 1
    print("all counters agree" if agree else f"COUNTS DIFFER: {counts}")
    for name in counters:
        if name != "vantorel":
            print(f"vantorel / {name}: {speeds['vantorel'] / speeds[name]:.1f}x")

    first_ms = sorted(float(in_fresh_interpreter(FIRST_CALL)) for _ in range(5))[2]
    print(f"first call (build + count 'x') in a fresh interpreter: {first_ms:.2f} ms (median of 5)")
    with tempfile.NamedTemporaryFile("w", encoding="ascii", suffix=".txt") as saved:
        saved.write(text.encode("ascii", errors="replace").decode("ascii"))
        saved.flush()
        first_kb, corpus_kb, cold_speed = in_fresh_interpreter(RESIDENT, saved.name).split()
    print(f"resident memory added by the tokenizer: {int(first_kb) / 1024:.1f} MB at first use, ", end="")
    print(f"{int(corpus_kb) / 1024:.1f} MB after counting the corpus (tables paged in, caches)")
    print(f"vantorel on its first pass in a fresh interpreter (empty caches): {float(cold_speed):.1f} MB/s")

    rng = random.Random(0)
    worst = {
        "1 MB of one letter": "a" * MB,
        "1 MB of random bytes as text": rng.randbytes(MB).decode("utf-8", errors="replace"),
        "1 MB of spaces": " " * MB,
        "1 MB of one punctuation mark": "!" * MB,
    }
    for name, case in worst.items():
        started = time.perf_counter()
        tokens = count(case)
        print(f"{name}: {(time.perf_counter() - started) * 1000:.0f} ms ({tokens:,} tokens)")
    if not agree:
        sys.exit(1)


if __name__ == "__main__":
    main()
