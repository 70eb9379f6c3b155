from collections.abc import Sequence
from typing import final

from vantorel import _git as git

__all__ = [
    "PyLaunchResult",
    "PyPromptComponents",
    "PyRebaseResult",
    "PyBranchInfo",
    "PyLandResult",
    "py_count_tokens",
    "py_parse_model",
    "py_gather_context",
    "py_launch_agent",
    "run_step",
    "git",
]

@final
class PyLaunchResult:
    @property
    def exit_code(self) -> int: ...
    @property
    def stdout(self) -> str: ...
    @property
    def stderr(self) -> str: ...

@final
class PyPromptComponents:
    @property
    def run_mode(self) -> str | None: ...
    @property
    def repo_root(self) -> str: ...
    @property
    def clipboard(self) -> str | None: ...
    @property
    def wave(self) -> str | None: ...
    def format(self) -> str: ...
    def token_count(self) -> int: ...

@final
class PyRebaseResult:
    @property
    def success(self) -> bool: ...
    @property
    def conflicts(self) -> list[str] | None: ...
    @property
    def new_head(self) -> str | None: ...

@final
class PyBranchInfo:
    @property
    def old_branch(self) -> str: ...
    @property
    def old_head(self) -> str: ...
    @property
    def new_branch(self) -> str: ...

@final
class PyLandResult:
    @property
    def merged_commit(self) -> str: ...
    @property
    def branch_deleted(self) -> bool: ...

def py_count_tokens(text: str) -> int: ...
def py_parse_model(model: str) -> tuple[str, str | None]: ...
def py_gather_context(
    repo_root: str,
    step: str | None = None,
    directions: Sequence[str] | None = None,
    run_mode: str | None = None,
    vrdocs: bool = True,
    diff_files: bool = True,
    diff: bool = False,
    clipboard: bool = False,
    area: str | None = None,
    wave: str | None = None,
) -> PyPromptComponents: ...
def py_launch_agent(
    model: str,
    prompt: str,
    auto: bool = True,
    stream: bool = False,
    skip_permissions: bool = False,
    model_variant: str | None = None,
    chrome: bool = False,
    cwd: str | None = None,
) -> PyLaunchResult: ...
def run_step(
    step: str,
    repo_root: str | None = None,
    directions: Sequence[str] | None = None,
    auto: bool = True,
    clipboard: bool = False,
    model: str | None = None,
) -> PyLaunchResult: ...
