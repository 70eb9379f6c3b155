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


class ForkSetUp:
    """A shared repository (team/app) and the user's fork of it (me/app), both bare, and the
    user's clone with remotes `shared_remote` and `fork_remote` naming them (upstream and
    origin, as `gh repo fork` leaves them); branches are pushed to the fork
    (remote.pushDefault). The remotes' URLs are GitHub's; git reaches the bare repositories
    through url.<path>.insteadOf. A collaborator has pushed branch feat (one commit,
    "theirs") to the shared repository."""

    SHARED_URL = "https://github.test/team/app.git"
    FORK_URL = "git@github.test:me/app.git"

    def __init__(self, base, shared_remote="upstream", fork_remote="origin"):
        self.shared = base / "shared.git"
        self.fork = base / "fork.git"
        run_git(base, "init", "-q", "--bare", "-b", "main", str(self.shared))
        self.collaborator = Repo(base / "collaborator", self.shared)
        run_git(base, "clone", "-q", str(self.shared), str(self.collaborator.path))
        self.collaborator.commit("initial", {"README.md": "# app\n"})
        self.collaborator.git("push", "-q", "origin", "main")
        run_git(base, "clone", "-q", "--bare", str(self.shared), str(self.fork))
        self.collaborator.git("checkout", "-q", "-b", "feat")
        self.theirs = self.collaborator.commit("theirs", {"theirs.txt": "theirs\n"})
        self.collaborator.git("push", "-q", "origin", "feat")

        self.app = Repo(base / "app", self.fork)
        run_git(base, "init", "-q", "-b", "main", str(self.app.path))
        for url, path in ((self.SHARED_URL, self.shared), (self.FORK_URL, self.fork)):
            self.app.git("config", f"url.{path}.insteadOf", url)
        self.app.git("remote", "add", shared_remote, self.SHARED_URL)
        self.app.git("remote", "add", fork_remote, self.FORK_URL)
        self.app.git("fetch", "-q", "--all")
        self.app.git("reset", "-q", "--hard", f"{shared_remote}/main")
        self.app.git("branch", "-q", "-u", f"{shared_remote}/main")
        self.app.git("remote", "set-head", "origin", "main")
        self.app.git("config", "remote.pushDefault", fork_remote)

    def heads(self, bare):
        """Branch name to commit in the bare repository `bare`."""
        listing = run_git(bare, "for-each-ref", "--format=%(refname:short) %(objectname)", "refs/heads")
        return dict(line.split(" ") for line in listing.splitlines())
