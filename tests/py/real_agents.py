"""Fixtures that run the real `claude` and `codex` programs offline, answered by the scripted
model server (model_server.py) on 127.0.0.1.

Both programs come from their PyPI wheels (requirements-dev.txt): claude is bundled inside
claude-agent-sdk, codex inside openai-codex-cli-bin. A test that asks for `real_claude` or
`real_codex` is skipped when that program is not installed.

`real_agents` prepares the test's process environment (through monkeypatch), so the programs
run directly or started by `vr` alike: a private HOME, CLAUDE_CONFIG_DIR, CODEX_HOME and TMPDIR
under the test's tmp_path, both programs pointed at the server, nothing of the machine's agent
configuration inherited, and a folder at the front of PATH that holds `claude` and `codex`
(links to the real programs) for anything that looks them up by name.
"""

import importlib.util
import os
import subprocess
from pathlib import Path

import pytest
from model_server import ModelServer

# A model codex 0.169 has metadata for, so it offers its full tool set (exec_command and the
# freeform apply_patch); an unknown name gets fallback metadata, a warning and no apply_patch.
CODEX_MODEL = "gpt-5.5"
API_KEY = "sk-scripted-model-server"
CODEX_KEY_VARIABLE = "SCRIPTED_MODEL_API_KEY"

# Inherited variables that would steer an agent elsewhere (another endpoint, a real key, a
# nested-session marker).
LEAKING_PREFIXES = ("ANTHROPIC_", "CLAUDE", "OPENAI_", "CODEX_", "XDG_")


def _bundled(package, relative):
    """A program shipped inside an installed package, found without importing the package."""
    spec = importlib.util.find_spec(package)
    if spec is None or not spec.submodule_search_locations:
        return None
    path = Path(next(iter(spec.submodule_search_locations))) / relative
    return path if path.is_file() and os.access(path, os.X_OK) else None


def claude_program():
    return _bundled("claude_agent_sdk", "_bundled/claude")


def codex_program():
    return _bundled("codex_cli_bin", "bin/codex")


def codex_config(server_url):
    return f"""\
model = "{CODEX_MODEL}"
model_provider = "scripted"
check_for_update_on_startup = false

[model_providers.scripted]
name = "scripted model server"
base_url = "{server_url}/v1"
wire_api = "responses"
env_key = "{CODEX_KEY_VARIABLE}"
# A scripted error fails the run at once instead of after five reconnects.
request_max_retries = 0
stream_max_retries = 0

# Without these two codex reaches out at start: metrics to ab.chatgpt.com, the curated plugin
# sync to api.github.com and chatgpt.com.
[analytics]
enabled = false

[features]
plugins = false

# Every test path lives under /tmp, which workspace-write makes writable by default; with /tmp
# and $TMPDIR excluded only the workspace (and --add-dir) is, as on a developer's machine.
[sandbox_workspace_write]
exclude_slash_tmp = true
exclude_tmpdir_env_var = true
"""


class RealAgents:
    """The server, the prepared environment and a runner for the real programs."""

    def __init__(self, server, root, monkeypatch):
        self.server = server
        self.claude = claude_program()
        self.codex = codex_program()
        self.home = root / "home"
        self.claude_config = self.home / ".claude"
        self.codex_home = self.home / ".codex"
        self.tmp = root / "agent-tmp"
        self.bin = root / "agent-bin"
        for directory in (self.home, self.codex_home, self.tmp, self.bin):
            directory.mkdir(parents=True, exist_ok=True)
        (self.codex_home / "config.toml").write_text(codex_config(server.url))
        for name, program in (("claude", self.claude), ("codex", self.codex)):
            if program is not None:
                self._install(name, program)

        for name in list(os.environ):
            if name.startswith(LEAKING_PREFIXES):
                monkeypatch.delenv(name)
        settings = {
            "HOME": str(self.home),
            # Both programs keep sockets, task output and locks under TMPDIR, else in /tmp.
            "TMPDIR": str(self.tmp),
            "PATH": f"{self.bin}{os.pathsep}{os.environ.get('PATH', '')}",
            "ANTHROPIC_BASE_URL": server.url,
            "ANTHROPIC_API_KEY": API_KEY,
            "CLAUDE_CONFIG_DIR": str(self.claude_config),
            # No telemetry, no update check, no probe of the base URL.
            "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1",
            # A scripted error ends the run at once; claude otherwise retries for about 3 min.
            "CLAUDE_CODE_MAX_RETRIES": "0",
            "CODEX_HOME": str(self.codex_home),
            CODEX_KEY_VARIABLE: API_KEY,
        }
        if os.geteuid() == 0:
            # claude refuses --dangerously-skip-permissions as root unless told it is sandboxed.
            settings["IS_SANDBOX"] = "1"
        for name, value in settings.items():
            monkeypatch.setenv(name, value)

    def _install(self, name, program):
        """`name` in the folder at the front of PATH: a link to the program, or, when the
        sanitizer runtime is preloaded into this process and so into every child, a script
        that starts the program without it (claude's runtime cannot start under ASan, and
        the programs are not what the sanitizers check)."""
        target = self.bin / name
        if not os.environ.get("LD_PRELOAD"):
            target.symlink_to(program)
            return
        target.write_text(f'#!/bin/sh\nunset LD_PRELOAD\nexec "{program}" "$@"\n')
        target.chmod(0o755)

    def run(self, argv, cwd, input=None, timeout=120):
        """Runs `argv` (a program name is found on PATH, so `claude`/`codex` are the real ones)
        with the prepared environment. Without `input`, stdin is /dev/null: an open pipe
        makes `codex exec` wait for end of file and claude wait 3 s for it."""
        return subprocess.run(
            [str(part) for part in argv],
            cwd=cwd,
            input=input,
            stdin=subprocess.DEVNULL if input is None else None,
            capture_output=True,
            text=True,
            errors="replace",
            timeout=timeout,
        )


@pytest.fixture
def model_server():
    with ModelServer() as server:
        yield server


@pytest.fixture
def real_agents(model_server, tmp_path, monkeypatch):
    return RealAgents(model_server, tmp_path, monkeypatch)


@pytest.fixture
def real_claude(real_agents):
    if real_agents.claude is None:
        pytest.skip(
            "claude is not installed (pip install -r requirements-dev.txt: claude-agent-sdk bundles it)"
        )
    return real_agents


@pytest.fixture
def real_codex(real_agents):
    if real_agents.codex is None:
        pytest.skip("codex is not installed (pip install -r requirements-dev.txt: openai-codex-cli-bin)")
    return real_agents
