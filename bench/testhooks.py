"""The test hooks module that scripts/test builds, for benchmarks that time internals the
public surface does not expose."""

import sys
from pathlib import Path

# The optimised build of scripts/test, never the sanitizer build beside it.
HOOKS = Path(__file__).resolve().parents[1] / "build" / "test" / "testhooks"


def load(bench_name):
    if not HOOKS.is_dir():
        sys.exit(f"bench/{bench_name}: run scripts/test first (it builds the test hooks)")
    sys.path.insert(0, str(HOOKS))
    import vantorel_testhooks

    return vantorel_testhooks
