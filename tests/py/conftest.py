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


@pytest.fixture(autouse=True)
def isolated_home(tmp_path, monkeypatch):
    """Every test gets its own empty home, so no real configuration or step file leaks in."""
    home = tmp_path / "home"
    home.mkdir()
    monkeypatch.setenv("HOME", str(home))
    return home


class FakeBin:
    """A folder at the front of PATH for stand-ins of programs that cannot run here. Each
    script appends its name and arguments to calls.log, one JSON list per line."""

    def __init__(self, path):
        self.path = path
        self.log = path / "calls.log"

    def add(self, name, body):
        script = self.path / name
        script.write_text(
            "#!/bin/sh\n"
            f'printf \'%s\\0\' "{name}" "$@" >> "{self.log}"; printf \'\\n\' >> "{self.log}"\n' + body
        )
        script.chmod(0o755)
        return script

    def calls(self):
        if not self.log.exists():
            return []
        lines = self.log.read_bytes().split(b"\n")
        return [line.rstrip(b"\0").decode().split("\0") for line in lines if line]


@pytest.fixture
def fake_bin(tmp_path, monkeypatch):
    path = tmp_path / "fake-bin"
    path.mkdir()
    monkeypatch.setenv("PATH", f"{path}{os.pathsep}{os.environ['PATH']}")
    return FakeBin(path)
