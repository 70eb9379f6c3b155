from collections.abc import Sequence
from typing import final

__all__ = [
    "PyPrResult",
    "PyLandResult",
    "PyNextResult",
    "PyRebaseResult",
    "py_commit_workflow",
    "py_create_or_update_pr",
    "py_land",
    "py_next_branch",
    "py_rebase_with_recovery",
    "py_abandon_branch",
]

@final
class PyPrResult:
    @property
    def url(self) -> str: ...
    @property
    def created(self) -> bool: ...
    @property
    def updated(self) -> bool: ...

@final
class PyLandResult:
    @property
    def merged(self) -> bool: ...

@final
class PyNextResult:
    @property
    def new_branch(self) -> str: ...

@final
class PyRebaseResult:
    @property
    def success(self) -> bool: ...

def py_commit_workflow(
    repo: str,
    add: bool = True,
    lint: bool = True,
    push: bool = False,
    create_draft_pr: bool = True,
    task: str = "commit",
    flow_parents: Sequence[str] | None = None,
    message: str | None = None,
) -> bool: ...
def py_create_or_update_pr(repo: str, refresh: bool = False, lint: bool = True) -> PyPrResult: ...
def py_land(
    repo: str,
    strict: bool = False,
    local: bool = False,
    create_pr: bool = False,
    worktree: str | None = None,
    lint: bool = True,
) -> PyLandResult: ...
def py_next_branch(
    repo: str,
    block: bool = False,
    create_pr: bool = False,
    rebase: bool = True,
    wave_name: str | None = None,
) -> PyNextResult: ...
def py_rebase_with_recovery(repo: str, onto: str, push: bool = True) -> PyRebaseResult: ...
def py_abandon_branch(repo: str, branch: str | None = None, force: bool = False) -> None: ...
