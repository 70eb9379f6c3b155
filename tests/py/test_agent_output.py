"""What agent runs keep and show of large output, how they end when the agent leaves a
background process holding its output, and that running out of memory is an error, not
the end of the interpreter."""

import contextlib
import os

import pytest
import vantorel
from processes import PidFiles, PythonChild, alive, end
from repos import run_git

engine = vantorel.engine
launch = engine.py_launch_agent

LIMIT = 64 << 20


def notice(cut):
    return f"[output cut: {cut} bytes beyond the 64 MiB limit were not kept]\n"


@pytest.fixture
def pids(tmp_path):
    files = PidFiles(tmp_path / "pids")
    yield files
    files.check_none_left()


@contextlib.contextmanager
def stdout_to(path):
    """The process's stdout goes to `path` meanwhile: what a streaming run shows."""
    saved = os.dup(1)
    with open(path, "wb") as target:
        os.dup2(target.fileno(), 1)
    try:
        yield
    finally:
        os.dup2(saved, 1)
        os.close(saved)


def assert_same(actual, expected):
    """Equality of long texts, reported by length and first difference instead of in full."""
    if actual == expected:
        return
    at = next((i for i, (a, b) in enumerate(zip(actual, expected, strict=False)) if a != b), None)
    at = min(len(actual), len(expected)) if at is None else at
    raise AssertionError(
        f"lengths {len(actual)} and {len(expected)}; first difference at {at}: "
        f"{actual[at : at + 40]!r} instead of {expected[at : at + 40]!r}"
    )


def repeated(character, count, end=""):
    return f"head -c {count} /dev/zero | tr '\\0' '{character}'; printf '{end}'"


@pytest.mark.parametrize("stream", [False, True], ids=["batch", "streaming"])
def test_forty_megabytes_without_a_line_break(fake_agents, tmp_path, stream):
    fake_agents.script(repeated("x", 40_000_000))
    shown = tmp_path / "shown"
    with stdout_to(shown):
        result = launch("claude", "P", stream=stream)
    line = "x" * 40_000_000
    assert_same(result.stdout, line + "\n" if stream else line)
    # Shown in pieces as it came, with no line break that the agent did not print.
    assert_same(shown.read_bytes(), (line + "\n").encode() if stream else b"")


@pytest.mark.parametrize("stream", [False, True], ids=["batch", "streaming"])
def test_output_beyond_the_limit_is_counted_and_cut(fake_agents, tmp_path, stream):
    fake_agents.script(repeated("y", LIMIT + 999, "\\n") + "; printf 'e\\n' >&2")
    shown = tmp_path / "shown"
    with stdout_to(shown):
        result = launch("claude", "P", stream=stream)
    assert_same(result.stdout, "y" * LIMIT + "\n" + notice(1000))
    assert result.stderr == "e\n"
    assert os.path.getsize(shown) == (LIMIT + 1000 if stream else 0)  # the terminal shows everything


@pytest.mark.parametrize("stream", [False, True], ids=["batch", "streaming"])
def test_a_background_process_holding_the_output_is_not_waited_for(fake_agents, pids, stream):
    fake_agents.script(f"sleep 60 & echo $! > '{pids.path('stranger')}'; echo done; echo warn >&2")
    result = launch("claude", "P", stream=stream)
    assert (result.exit_code, result.stdout, result.stderr) == (0, "done\n", "warn\n")
    stranger = pids.pid("stranger")
    assert alive(stranger), "the run waited until the background process ended"
    assert not alive(fake_agents.calls()[0]["pid"])
    end(stranger)


def test_git_does_not_wait_for_a_background_process_a_hook_left(repo, pids):
    hook = repo.path / ".git" / "hooks" / "post-commit"
    hook.write_text(f"#!/bin/sh\nsleep 60 &\necho $! > '{pids.path('stranger')}'\necho hook ran\n")
    hook.chmod(0o755)
    repo.write("a.txt", "a\n")
    run_git(repo.path, "add", "a.txt")
    engine.git.py_git_commit(str(repo), "with a lingering hook")
    assert repo.git("log", "-1", "--format=%s") == "with a lingering hook"
    stranger = pids.pid("stranger")
    assert alive(stranger)
    end(stranger)


MEMORY_SCRIPT = """
import os, resource, sys, vantorel

report = os.fdopen(os.dup(1), "w")
os.dup2(os.open(os.devnull, os.O_WRONLY), 1)  # what a streaming run shows

def virtual_size():
    for line in open("/proc/self/status"):
        if line.startswith("VmSize:"):
            return int(line.split()[1]) * 1024

_, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (virtual_size() + {headroom}, hard))
try:
    result = vantorel.engine.py_launch_agent("claude", "P", stream={stream})
    print("completed", len(result.stdout), file=report)
except RuntimeError as error:
    print("RuntimeError", error, file=report)
except MemoryError:
    print("MemoryError", file=report)
"""


# With these limits the streaming run fails in a reader thread (24, 48) and on the calling
# thread (96); the batch run while storing or decoding.
@pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="the address sanitizer's allocator ends the process when memory runs out, by design",
)
@pytest.mark.parametrize("stream", [False, True], ids=["batch", "streaming"])
@pytest.mark.parametrize("headroom_mb", [24, 48, 96])
def test_running_out_of_memory_is_an_error_and_the_agent_is_reaped(
    fake_agents, pids, tmp_path, stream, headroom_mb
):
    fake_agents.script(f"echo $$ > '{pids.path('agent')}'; " + repeated("z", 400_000_000))
    child = PythonChild(
        tmp_path / "memory.py", MEMORY_SCRIPT.format(headroom=headroom_mb << 20, stream=stream)
    )
    code, out, err = child.finish(timeout=60)
    assert code == 0, f"the interpreter did not survive: {code}\n{out}\n{err}"
    assert out.startswith(
        ("RuntimeError io error: out of memory reading agent output", "MemoryError", "completed")
    ), out
    assert "terminate called" not in err and "PanicException" not in err
    agent = pids.pid("agent")
    assert not alive(agent)
