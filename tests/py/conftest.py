import glob
import importlib
import json
import os
import sys
from pathlib import Path

import pytest
from processes import alive, end
from repos import ROOT, make_repo

# The real claude and codex against a scripted model server (see real_agents.py).
pytest_plugins = ["real_agents"]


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


@pytest.fixture(autouse=True)
def isolated_git(tmp_path, monkeypatch):
    """git reads only a configuration of the test's own: a fixed identity, main as the
    first branch, nothing from the machine."""
    config = tmp_path / "gitconfig"
    config.write_text(
        "[user]\n\tname = Dev\n\temail = dev@example.test\n"
        "[init]\n\tdefaultBranch = main\n"
        "[advice]\n\tdetachedHead = false\n"
    )
    monkeypatch.setenv("GIT_CONFIG_GLOBAL", str(config))
    monkeypatch.setenv("GIT_CONFIG_NOSYSTEM", "1")
    for name in ("GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE"):
        monkeypatch.delenv(name, raising=False)


@pytest.fixture
def repo(tmp_path):
    base = tmp_path / "work"
    base.mkdir()
    return make_repo(base)


class FakeGh:
    """The fake GitHub client on PATH with its pull requests in a JSON state file."""

    def __init__(self, directory):
        self.state_file = directory / "gh-state.json"
        self.log_file = directory / "gh-calls.log"
        self.state_file.write_text(json.dumps({"prs": [], "next": 1, "fail": {}}))

    @property
    def state(self):
        return json.loads(self.state_file.read_text())

    def update(self, **changes):
        state = self.state
        state.update(changes)
        self.state_file.write_text(json.dumps(state))

    def add_pr(self, head, state="OPEN", draft=False, owner="owner", **fields):
        """A pull request of branch `head` of `owner`'s repository (the base's owner is "owner")."""
        current = self.state
        number = current["next"]
        pr = {
            "number": number,
            "url": f"https://github.test/owner/repo/pull/{number}",
            "state": state,
            "isDraft": draft,
            "head": head,
            "headRepositoryOwner": {"id": f"id-{owner}", "login": owner},
            "base": "main",
            "title": "t",
            "body": "b",
            "auto_merge": None,
        }
        pr.update(fields)
        current["prs"].append(pr)
        current["next"] = number + 1
        self.state_file.write_text(json.dumps(current))
        return pr

    def fail(self, command, stderr="boom", code=1):
        current = self.state
        current["fail"][command] = {"stderr": stderr, "code": code}
        self.state_file.write_text(json.dumps(current))

    def calls(self):
        if not self.log_file.exists():
            return []
        return [json.loads(line)[1:] for line in self.log_file.read_text().splitlines()]


@pytest.fixture
def fake_gh(fake_bin, monkeypatch):
    (fake_bin.path / "gh").symlink_to(ROOT / "tests" / "fakes" / "gh")
    gh = FakeGh(fake_bin.path)
    monkeypatch.setenv("FAKE_GH_STATE", str(gh.state_file))
    monkeypatch.setenv("FAKE_GH_LOG", str(gh.log_file))
    return gh


class FakeAgents:
    """claude, codex and gemini on PATH, all the recording fake agent."""

    def __init__(self, directory, monkeypatch):
        self.log = directory / "agent-calls.log"
        self.monkeypatch = monkeypatch
        monkeypatch.setenv("FAKE_AGENT_LOG", str(self.log))
        self.script("")

    def script(self, shell):
        """What every agent run does next (a shell script; $VR_PROMPT is the prompt)."""
        self.monkeypatch.setenv("FAKE_AGENT_RUN", shell)

    def calls(self):
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines()]


@pytest.fixture
def fake_agents(fake_bin, monkeypatch):
    for name in ("claude", "codex", "gemini"):
        (fake_bin.path / name).symlink_to(ROOT / "tests" / "fakes" / "agent")
    agents = FakeAgents(fake_bin.path, monkeypatch)
    yield agents
    # Whatever a test did, no agent it started still runs.
    running = [call["pid"] for call in agents.calls() if alive(call["pid"])]
    for pid in running:
        end(pid)
    assert running == [], f"agents left running: {running}"


@pytest.fixture(autouse=True)
def tools_on_path(monkeypatch):
    """The Python tools the bootstrap installs (ruff) are found like any program."""
    monkeypatch.setenv("PATH", f"{Path(sys.executable).parent}{os.pathsep}{os.environ['PATH']}")
