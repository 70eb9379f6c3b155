"""Throughput of cl100k_base token counting: vantorel against its peers.

Corpus: every .py file of the running Python's standard library (third-party packages
under site-packages excluded), concatenated, plus the texts of tests/data/cl100k-vectors.jsonl.
Prints MB/s of each counter on the same text in one run (best of several passes, after a
warm-up pass that also converts the text to UTF-8 once for everyone), checks that all
counters agree, and prints the ratios. Then, in a fresh interpreter: the first call (which
builds the tokenizer), the resident memory the tokenizer adds, and one pass over an ASCII
copy of the corpus with empty piece caches (the best of a few such interpreters).

Last, the worst cases: inputs of 1 MB that defeat pre-splitting (long runs of one
character class) or caching (random text), each counted by every counter, best of several
passes. Random inputs are drawn afresh for each pass, so that no pass counts pieces that
vantorel's caches kept from the one before; every counter counts the same texts. The
table gives each counter's time and how many times faster vantorel is than the fastest
peer (target: at least 1 on every row, and under 15 ms for the runs of one character).

Peers: `pip install -r requirements-bench.txt` (tiktoken, bpe-openai).
"""

import base64
import contextlib
import json
import os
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
COLD_PASSES = 3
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


WORST_CASES = {
    "one letter repeated": lambda rng: "a" * MB,
    "spaces": lambda rng: " " * MB,
    "one punctuation mark": lambda rng: "!" * MB,
    "random bytes decoded as text": lambda rng: rng.randbytes(MB).decode("utf-8", errors="replace"),
    "base64": lambda rng: base64.b64encode(rng.randbytes(MB * 3 // 4)).decode("ascii"),
    "random digits": lambda rng: "".join(rng.choices("0123456789", k=MB)),
}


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


@contextlib.contextmanager
def quiet_stderr():
    """Keeps a peer's panic message (tiktoken's regex overflows its stack on long runs of
    spaces) off the table; the failure itself is reported in it."""
    saved = os.dup(2)
    with open(os.devnull, "w") as devnull:
        os.dup2(devnull.fileno(), 2)
    try:
        yield
    finally:
        os.dup2(saved, 2)
        os.close(saved)


def timed_count(counter, text):
    """(count, seconds), or (None, None) when the counter fails on the text."""
    started = time.perf_counter()
    try:
        with quiet_stderr():
            result = counter(text)
    except (KeyboardInterrupt, SystemExit):
        raise
    except BaseException:  # tiktoken's panics derive from BaseException
        return None, None
    return result, time.perf_counter() - started


def worst_cases(counters):
    """Prints the worst-case table; returns whether the counters that finished agreed."""
    names = list(counters)
    print(f"\nworst cases, best of {PASSES} passes (ms); last column: fastest peer's time / vantorel's")
    header = f"{'input (1 MB)':<30}" + "".join(f"{name:>12}" for name in names) + f"{'ratio':>9}"
    print(header)
    agree = True
    for label, make in WORST_CASES.items():
        rng = random.Random(0)
        best = dict.fromkeys(names)
        for rotation in range(PASSES):
            text = make(rng)
            counts = {}
            # The first to count a text converts it to UTF-8 for all: take turns.
            for name in names[rotation % len(names) :] + names[: rotation % len(names)]:
                counts[name], seconds = timed_count(counters[name], text)
                if seconds is not None and (best[name] is None or seconds < best[name]):
                    best[name] = seconds
            finished = {count for count in counts.values() if count is not None}
            agree = agree and len(finished) == 1
        peers = [best[name] for name in names if name != "vantorel" and best[name] is not None]
        cells = "".join(f"{'fails' if best[n] is None else f'{best[n] * 1000:.1f}':>12}" for n in names)
        ratio = f"{min(peers) / best['vantorel']:.1f}x" if peers and best["vantorel"] else "-"
        print(f"{label:<30}{cells}{ratio:>9}")
    return agree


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
        fresh = [in_fresh_interpreter(RESIDENT, saved.name).split() for _ in range(COLD_PASSES)]
    first_kb, corpus_kb, _ = fresh[0]
    cold_speed = max(float(speed) for _, _, speed in fresh)
    print(f"resident memory added by the tokenizer: {int(first_kb) / 1024:.1f} MB at first use, ", end="")
    print(f"{int(corpus_kb) / 1024:.1f} MB after counting the corpus (tables paged in, caches)")
    print(
        f"vantorel on its first pass in a fresh interpreter (empty caches): {cold_speed:.1f} MB/s "
        f"(best of {COLD_PASSES} interpreters)"
    )

    tiktoken_speed = speeds["tiktoken"]
    print(f"vantorel's first pass / tiktoken's best: {cold_speed / tiktoken_speed:.1f}x")

    agree = worst_cases(counters) and agree
    if not agree:
        print("COUNTS DIFFER on a worst-case input")
        sys.exit(1)


if __name__ == "__main__":
    main()
