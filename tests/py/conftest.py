import glob
import importlib
import os
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


def _hooks_dir():
    explicit = os.environ.get("VANTOREL_TESTHOOKS_DIR")
    if explicit:
        return explicit
    found = sorted(glob.glob(str(ROOT / "build" / "*" / "testhooks")))
    return found[0] if found else None


@pytest.fixture(scope="session")
def hooks():
    """The test-only extension module that drives the binding layer's unreachable paths."""
    directory = _hooks_dir()
    if directory is None:
        pytest.skip("test hooks not built (build with VANTOREL_TESTS=ON)")
    sys.path.insert(0, directory)
    try:
        return importlib.import_module("vantorel_testhooks")
    finally:
        sys.path.remove(directory)
