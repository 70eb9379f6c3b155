"""The installed type stubs describe the built module exactly (mypy's stubtest)."""

import subprocess
import sys

import pytest

pytest.importorskip("mypy")

# The submodules are attributes, not importable modules; stubtest imports by name, so the
# check (only the check) enters them in the module registry under their stub names.
STUBTEST = """
import sys, vantorel
sys.modules["vantorel.engine"] = vantorel.engine
sys.modules["vantorel._git"] = vantorel.engine.git
sys.modules["vantorel.ops"] = vantorel.ops
from mypy.stubtest import main
sys.argv = ["stubtest", "vantorel"]
sys.exit(main())
"""


def test_stubs_match_the_module():
    result = subprocess.run([sys.executable, "-c", STUBTEST], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr


def test_type_checkers_see_the_signatures(tmp_path):
    (tmp_path / "use.py").write_text(
        "import vantorel\n"
        "reveal_type(vantorel.engine.py_parse_model('x'))\n"
        "reveal_type(vantorel.engine.git.py_git_rebase('r', 'o').conflicts)\n"
        "vantorel.ops.py_land('r', strict=1.5)\n"
    )
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--no-incremental", str(tmp_path / "use.py")],
        capture_output=True,
        text=True,
        cwd=tmp_path,
    )
    assert 'Revealed type is "tuple[str, str | None]"' in result.stdout
    assert 'Revealed type is "list[str] | None"' in result.stdout
    assert 'Argument "strict" to "py_land" has incompatible type "float"; expected "bool"' in result.stdout
