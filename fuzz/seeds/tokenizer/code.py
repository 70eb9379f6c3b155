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
impo