"""Repositories for the tests: a clone with a bare repository as its origin, and git run
where a test says."""

import hashlib
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def run_git(cwd, *args, check=True):
    result = subprocess.run(["git", *args], cwd=cwd, capture_output=True, text=True)
    if check and result.returncode != 0:
        raise AssertionError(f"git {' '.join(args)} failed: {result.stderr}")
    return result.stdout.strip()


class Repo:
    """A clone with a bare repository as origin (origin/HEAD set)."""

    def __init__(self, path, origin):
        self.path = path
        self.origin = origin

    def __str__(self):
        return str(self.path)

    def git(self, *args, check=True):
        return run_git(self.path, *args, check=check)

    def write(self, relative, text):
        target = self.path / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(text)
        return target

    def commit(self, message, files=None):
        for relative, text in (files or {}).items():
            self.write(relative, text)
        self.git("add", "-A")
        self.git("commit", "-q", "-m", message)
        return self.git("rev-parse", "HEAD")

    def head(self):
        return self.git("rev-parse", "HEAD")


def trust_config(root):
    """Trusts the `.vr/config.yaml` of `root` as it is now, as `vr trust --yes` would, so
    that its keys that run or grant anything count (the record is in the test's HOME)."""
    import vantorel

    content = (Path(root) / ".vr" / "config.yaml").read_bytes()
    return vantorel._trust(str(root), hashlib.sha256(content).hexdigest())


def make_repo(base, name="app"):
    origin = base / "origin.git"
    run_git(base, "init", "-q", "--bare", "-b", "main", str(origin))
    path = base / name
    run_git(base, "clone", "-q", str(origin), str(path))
    repo = Repo(path, origin)
    repo.commit("initial", {"README.md": "# app\n"})
    repo.git("push", "-q", "-u", "origin", "main")
    repo.git("remote", "set-head", "origin", "main")
    return repo
