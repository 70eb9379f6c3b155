# Type information for the vantorel extension module. Its submodules are attributes of
# the module, not importable modules: use `vantorel.engine`, `vantorel.engine.git` and
# `vantorel.ops` after `import vantorel`.
from vantorel import engine as engine
from vantorel import ops as ops

__all__ = ["engine", "ops"]

# Private functions for the `vr` front end (not part of the module's surface).
from collections.abc import Callable
from typing import Any

def _config_report(repo_root: str | None = None) -> dict[str, Any]: ...
def _list_steps(repo_root: str) -> list[dict[str, Any]]: ...
def _list_directions(repo_root: str) -> list[dict[str, Any]]: ...
def _prompt_sections(components: engine.PyPromptComponents) -> list[tuple[str, str, int, str]]: ...
def _repository_facts(directory: str) -> dict[str, Any]: ...
def _land(
    repo: str,
    strict: bool = False,
    local: bool = False,
    create_pr: bool = False,
    worktree: str | None = None,
    lint: bool = True,
) -> dict[str, Any]: ...
def _set_observer(observer: Callable[[tuple[str, str, str, dict[str, Any]] | None], object] | None) -> None: ...
