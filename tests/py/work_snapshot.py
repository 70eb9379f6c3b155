"""What a call must never lose, taken before and checked after: every commit reachable in
any of the repositories (any ref, any worktree's HEAD) and every file of every worktree
(untracked and ignored ones included) by content. A file version counts as kept when it
is still on disk anywhere or when history keeps it (a reachable blob)."""

import hashlib
import os
import subprocess


def _git(path, *args):
    return subprocess.run(
        ["git", *args], cwd=path, capture_output=True, check=True, timeout=60
    ).stdout.decode(errors="replace")


def _blob_id(data):
    return hashlib.sha1(b"blob %d\0" % len(data) + data).hexdigest()


def _worktrees(repository):
    listing = _git(repository, "worktree", "list", "--porcelain", "-z")
    return [field[len("worktree ") :] for field in listing.split("\0") if field.startswith("worktree ")]


def _files(worktree):
    found = {}
    for folder, folders, names in os.walk(worktree):
        folders[:] = [name for name in folders if name != ".git"]
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as file:
                found[os.path.relpath(path, worktree)] = _blob_id(file.read())
    return found


class WorkSnapshot:
    def __init__(self, *repositories):
        self.repositories = [str(path) for path in repositories]
        self.commits, self.blobs, self.files = set(), set(), {}
        for repository in self.repositories:
            bare = _git(repository, "rev-parse", "--is-bare-repository").strip() == "true"
            heads = (
                []
                if bare
                else [_git(worktree, "rev-parse", "HEAD").strip() for worktree in _worktrees(repository)]
            )
            listing = _git(repository, "rev-list", "--objects", "--all", *heads)
            objects = [line.split(" ", 1)[0] for line in listing.splitlines() if line]
            self.commits.update(_git(repository, "rev-list", "--all", *heads).split())
            self.blobs.update(objects)
            if not bare:
                for worktree in _worktrees(repository):
                    for relative, blob in _files(worktree).items():
                        self.files[(worktree, relative)] = blob

    def assert_kept_in(self, after, may_lose_files_under=(), rewritten=()):
        """Every commit and file version of this snapshot is still reachable in `after`,
        except files below the given folders (what the caller asked to remove) and the
        commits a rebase the caller asked for rewrote (their files must stay)."""
        lost_commits = self.commits - after.commits - set(rewritten)
        assert not lost_commits, f"commits no longer reachable: {sorted(lost_commits)}"
        on_disk = set(after.files.values())
        lost_files = [
            (worktree, relative)
            for (worktree, relative), blob in self.files.items()
            if blob not in on_disk
            and blob not in after.blobs
            and not any(worktree.startswith(str(folder)) for folder in may_lose_files_under)
        ]
        assert not lost_files, f"file versions lost: {lost_files}"


def snapshot(*repositories):
    return WorkSnapshot(*repositories)
