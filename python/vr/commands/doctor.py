"""`vr doctor`: a checklist of what vr needs here, with the fix for each missing piece."""

from __future__ import annotations

import json
import os
import shutil
import subprocess
from dataclasses import asdict, dataclass
from pathlib import Path
from typing import Any

import click
import vantorel

from vr.common import (
    Command,
    echo_json,
    either,
    json_option,
    read_config,
    repository_option,
    trust_command,
)
from vr.tables import print_table

MINIMUM_GIT = (2, 36)


@dataclass
class Check:
    name: str
    status: str  # "ok", "missing" (a required piece) or "warning" (an optional one)
    detail: str
    fix: str = ""


def program_output(*command: str) -> subprocess.CompletedProcess[str] | None:
    try:
        return subprocess.run(command, capture_output=True, text=True, timeout=20, stdin=subprocess.DEVNULL)
    except (OSError, subprocess.TimeoutExpired):
        return None


def failed(required: bool) -> str:
    return "missing" if required else "warning"


def check_git() -> Check:
    result = program_output("git", "--version")
    if result is None or result.returncode != 0:
        return Check("git", "missing", "git not found", "install git 2.36 or later (apt-get install git)")
    version = result.stdout.split()[-1] if result.stdout.split() else "?"
    numbers = tuple(int(part) for part in version.split(".")[:2] if part.isdigit())
    if numbers < MINIMUM_GIT:
        return Check("git", "missing", f"git {version}", "install git 2.36 or later")
    return Check("git", "ok", f"git {version}")


def check_gh(required: bool) -> Check:
    if shutil.which("gh") is None:
        return Check(
            "gh",
            failed(required),
            "gh not found (needed by vr ops pr, land through GitHub, next)",
            "install the GitHub CLI, then run: gh auth login",
        )
    result = program_output("gh", "auth", "status")
    if result is None or result.returncode != 0:
        return Check("gh", failed(required), "gh is not authenticated", "run: gh auth login")
    return Check("gh", "ok", "installed and authenticated")


# Where each program's switches are listed, and how to update it.
HELP_COMMANDS: dict[str, list[tuple[str, ...]]] = {
    "claude": [("claude", "--help")],
    "codex": [("codex", "--help"), ("codex", "exec", "--help")],
    "gemini": [("gemini", "--help")],
}
UPDATES = {
    "claude": "update claude (npm install -g @anthropic-ai/claude-code, or claude update)",
    "codex": "update codex (npm install -g @openai/codex, or pip install -U openai-codex-cli-bin)",
    "gemini": "update gemini (npm install -g @google/gemini-cli)",
}


def program_version(program: str) -> str:
    result = program_output(program, "--version")
    if result is None or result.returncode != 0:
        return "version unknown"
    lines = (result.stdout or result.stderr).strip().splitlines()
    return lines[0] if lines else "version unknown"


def unknown_switches(backend: str) -> list[str] | None:
    """The switches vr passes that the program's --help does not list; None without help."""
    import re

    texts = []
    for command in HELP_COMMANDS[backend]:
        result = program_output(*command)
        if result is None or result.returncode != 0:
            return None
        texts.append(result.stdout + result.stderr)
    help_text = "\n".join(texts)
    return [
        switch
        for switch in vantorel._agent_switches(backend)
        if not re.search(rf"(?<![\w-]){re.escape(switch)}(?![\w-])", help_text)
    ]


def check_agent_program(backend: str, configured: bool) -> Check:
    """An installed agent program: its version, and whether it takes every switch vr passes."""
    version = program_version(backend)
    unknown = unknown_switches(backend)
    if unknown is None:
        return Check(backend, failed(configured), f"{version}; `{backend} --help` failed", UPDATES[backend])
    if unknown:
        return Check(
            backend,
            failed(configured),
            f"{version} does not take {', '.join(unknown)}, which vr passes: too old or too new for vr",
            UPDATES[backend] + "; vr is tested with claude 2.1.348 and codex 0.169.0",
        )
    return Check(backend, "ok", f"{version}; takes every switch vr passes")


def check_agent(model: str, yolo: bool) -> list[Check]:
    agents = vantorel._agents()
    try:
        backend = vantorel._agent_of(model)
    except RuntimeError:
        return [
            Check(
                "agent",
                "missing",
                f"agent_model {model!r} names no known agent",
                f"set agent_model to {either(agents)} (with :model if you like) in .vr/config.yaml",
            )
        ]
    checks = []
    if shutil.which(backend) is None:
        checks.append(
            Check(
                "agent",
                "missing",
                f"{backend} not found (agent_model {model})",
                f"install {backend}, or set agent_model in .vr/config.yaml to an agent you have",
            )
        )
    else:
        checks.append(Check("agent", "ok", f"{backend} (agent_model {model})"))
        checks.append(check_login(backend))
    if backend == "claude" and yolo and os.geteuid() == 0 and not os.environ.get("IS_SANDBOX"):
        checks.append(
            Check(
                "claude as root",
                "missing",
                "yolo is on and vr runs as root: claude refuses to skip its permission prompts for root",
                "set IS_SANDBOX=1 if this machine is a container or sandbox, or set yolo: false",
            )
        )
    for program in agents:
        if shutil.which(program) is not None:
            checks.append(check_agent_program(program, configured=program == backend))
    return checks


LOGINS = {
    "claude": "run: claude auth login (or set ANTHROPIC_API_KEY)",
    "codex": "run: codex login (or: printenv OPENAI_API_KEY | codex login --with-api-key)",
    "gemini": "run gemini once and choose how to log in, or set GEMINI_API_KEY",
}


def said(result: subprocess.CompletedProcess[str]) -> str:
    """What a program said, its warnings about itself left out: its last line."""
    lines = [
        line.strip()
        for line in (result.stdout + "\n" + result.stderr).splitlines()
        if line.strip() and not line.startswith("WARNING:")
    ]
    return lines[-1] if lines else f"exit status {result.returncode}"


def not_logged_in(backend: str, detail: str) -> Check:
    return Check("agent login", "missing", detail, LOGINS[backend])


def cannot_tell(backend: str, command: str, result: subprocess.CompletedProcess[str] | None) -> Check:
    why = "did not answer" if result is None else f"failed: {said(result)}"
    return Check(
        "agent login",
        "warning",
        f"cannot tell whether {backend} is logged in (`{command}` {why})",
        LOGINS[backend],
    )


def claude_login() -> Check:
    """`claude auth status` answers in JSON, with exit status 1 when nobody is logged in."""
    result = program_output("claude", "auth", "status")
    if result is None:
        return cannot_tell("claude", "claude auth status", result)
    try:
        status: dict[str, Any] = json.loads(result.stdout)
    except ValueError:
        status = {}
    if result.returncode == 0:
        how = status.get("apiKeySource") or status.get("authMethod")
        return Check("agent login", "ok", "claude is logged in" + (f" ({how})" if how else ""))
    if status.get("loggedIn") is False:
        return not_logged_in("claude", "claude is not logged in: the first run would fail at once")
    return cannot_tell("claude", "claude auth status", result)


def codex_provider_login() -> dict[str, Any] | None:
    """codex's own check of its credentials, which also knows a model provider that brings
    its own key (`codex login status` knows only OpenAI's login)."""
    result = program_output("codex", "doctor", "--json")
    if result is None:
        return None
    try:
        check = json.loads(result.stdout)["checks"]["auth.credentials"]
    except (ValueError, KeyError, TypeError):
        return None
    return check if isinstance(check, dict) else None


def codex_login() -> Check:
    result = program_output("codex", "login", "status")
    if result is None:
        return cannot_tell("codex", "codex login status", result)
    if result.returncode == 0:
        text = said(result)
        how = " with an API key" if "API key" in text else " with ChatGPT" if "ChatGPT" in text else ""
        return Check("agent login", "ok", f"codex is logged in{how}")
    provider = codex_provider_login()
    if provider is not None and provider.get("status") == "ok":
        return Check("agent login", "ok", f"codex: {provider.get('summary', 'its credentials are set')}")
    if "Not logged in" in result.stdout + result.stderr or provider is not None:
        detail = "codex is not logged in: the first run would fail at once"
        if provider is not None and provider.get("summary"):
            detail += f" ({provider['summary']})"
        return not_logged_in("codex", detail)
    return cannot_tell("codex", "codex login status", result)


GEMINI_KEYS = ("GEMINI_API_KEY", "GOOGLE_API_KEY", "GOOGLE_GENAI_USE_VERTEXAI", "GOOGLE_GENAI_USE_GCA")


def gemini_login() -> Check:
    """gemini has no status command: it logs in with a key from the environment, or with
    what it chose at its first run (its settings' auth type, its saved Google login)."""
    found = [name for name in GEMINI_KEYS if os.environ.get(name)]
    if found:
        return Check("agent login", "ok", f"gemini logs in with {found[0]}")
    folder = Path.home() / ".gemini"
    try:
        settings = json.loads((folder / "settings.json").read_text())
        chosen = settings.get("security", {}).get("auth", {}).get("selectedType") or settings.get(
            "selectedAuthType"
        )
    except (OSError, ValueError, AttributeError):
        chosen = None
    if chosen or (folder / "oauth_creds.json").is_file():
        return Check("agent login", "ok", f"gemini logs in with {chosen or 'its saved Google login'}")
    return Check(
        "agent login",
        "warning",
        f"no gemini login found (none of {', '.join(GEMINI_KEYS)}, nothing chosen in {folder / 'settings.json'})",
        LOGINS["gemini"],
    )


def check_login(backend: str) -> Check:
    """Whether the agent can start working: a program that is not logged in fails its
    first run at once."""
    return {"claude": claude_login, "codex": codex_login, "gemini": gemini_login}[backend]()


def check_allow(report: dict[str, Any]) -> Check:
    """The commands headless agents may run besides editing files."""
    values = report["values"]
    if values["yolo"]:
        return Check("allow", "ok", "yolo is on: agents may run any command")
    allowed = values["allow"]
    detail = (
        f"headless agents may also run: {', '.join(allowed)}"
        if allowed
        else "headless agents run no command of yours (set allow: [your test command] in .vr/config.yaml)"
    )
    trust = report["trust"]
    if trust["state"] in ("untrusted", "changed") and any(entry["key"] == "allow" for entry in trust["keys"]):
        detail += "; the repository file's allow is ignored until you trust it"
    return Check("allow", "ok", detail + "; built-in steps add the git commands they ask for")


def check_lint(lint_check: str | None) -> Check:
    if lint_check:
        return Check("lint", "ok", f"lint_check: {lint_check}")
    if shutil.which("ruff") is None:
        return Check(
            "lint",
            "warning",
            "ruff not found (commits lint Python code with it)",
            "pip install ruff, or set lint_check in .vr/config.yaml",
        )
    return Check("lint", "ok", "ruff")


def check_clipboard() -> Check:
    tools = vantorel._clipboard_programs()
    found = [tool for tool in tools if shutil.which(tool)]
    if not found:
        return Check(
            "clipboard",
            "warning",
            f"no {either(tools)} (needed by --clipboard)",
            "apt-get install xclip (X11) or wl-clipboard (Wayland)",
        )
    return Check("clipboard", "ok", found[0])


def check_repository(directory: str) -> tuple[list[Check], str]:
    """The checks of the repository around `directory`, and its root (else the directory)."""
    try:
        facts = vantorel._repository_facts(os.path.abspath(directory))
    except RuntimeError:
        return [
            Check(
                "repository",
                "missing",
                f"{os.path.abspath(directory)} is not inside a git repository",
                "cd into a repository, pass -C DIR, or run: git init",
            )
        ], os.path.abspath(directory)
    checks = [
        Check(
            "repository",
            "ok",
            facts["toplevel"] + (f" (branch {facts['branch']})" if facts["branch"] else ""),
        )
    ]
    if facts["origin_url"] is None:
        checks.append(Check("origin", "missing", "no remote named origin", "git remote add origin URL"))
    else:
        checks.append(Check("origin", "ok", facts["origin_url"]))
        if facts["origin_head"] is None:
            checks.append(
                Check(
                    "origin/HEAD",
                    "missing",
                    "origin's default branch is not known here",
                    "git remote set-head origin --auto",
                )
            )
        else:
            checks.append(
                Check(
                    "origin/HEAD", "ok", f"{facts['origin_head']} (default branch {facts['default_branch']})"
                )
            )
    return checks, facts["toplevel"]


def check_config(report: dict) -> Check:
    if report["error"]:
        broken = [file["path"] for file in report["files"] if file["state"] == "broken"]
        return Check(
            "configuration",
            "missing",
            report["error"],
            f"fix {', '.join(broken) or 'the configuration'}; meanwhile every key has its default",
        )
    unknown = [
        f"{entry['key']} ({file['path']}:{entry['line']})"
        for file in report["files"]
        for entry in file.get("unknown_keys", [])
    ]
    if unknown:
        return Check(
            "configuration",
            "warning",
            f"unknown keys, ignored: {', '.join(unknown)}",
            "fix or remove them (a misspelt key keeps its default)",
        )
    loaded = [file["path"] for file in report["files"] if file["state"] == "loaded"]
    return Check("configuration", "ok", ", ".join(loaded) if loaded else "no files: built-in defaults")


def check_trust(report: dict) -> Check:
    """Whether the repository file's keys that run or grant anything take effect."""
    trust = report["trust"]
    path = report["files"][-1]["path"]
    keys = ", ".join(entry["key"] for entry in trust["keys"])
    if trust["state"] == "not_needed":
        return Check("trust", "ok", "the repository file sets no key that needs trust")
    if trust["state"] == "trusted":
        return Check("trust", "ok", f"{path} is trusted: {keys} take effect")
    why = "changed since you trusted it" if trust["state"] == "changed" else "not trusted"
    detail = f"{path} is {why}: {keys} ignored"
    if trust["record_error"]:
        detail += f" ({trust['record_error']})"
    return Check(
        "trust",
        "warning",
        detail,
        f"read it, then run: {trust_command(os.path.dirname(os.path.dirname(path)))}",
    )


DOCTOR_JSON = """JSON (--json): {"ok": bool, "checks": [{"name": str, "status": "ok" | "missing" |
"warning", "detail": str, "fix": str}]}. ok is false when a required piece is missing."""


@click.command("doctor", cls=Command, epilog=DOCTOR_JSON, short_help="Check that vr has what it needs here.")
@repository_option
@json_option
@click.pass_context
def doctor_command(ctx: click.Context, directory: str, as_json: bool) -> None:
    """Check that vr has what it needs here; exit 1 when something required is missing.

    Checks git, gh (installed and logged in; optional when land is local), the configured
    agent program and its login, each installed agent's version and the switches vr passes
    it, the lint tool, a clipboard tool, the repository (origin and its default branch), the
    configuration files, whether the repository's file is trusted (vr trust), and the
    commands headless agents may run (allow).
    """
    repository, root = check_repository(directory)
    report = read_config(root)
    values = report["values"]
    checks = [
        check_git(),
        check_gh(required=not report["land"]["local"]),  # needed unless the configuration lands locally
        *check_agent(values["agent_model"], values["yolo"]),
        check_lint(values["lint_check"]),
        check_clipboard(),
        *repository,
        check_config(report),
        check_trust(report),
        check_allow(report),
    ]
    ok = all(check.status != "missing" for check in checks)
    if as_json:
        echo_json({"ok": ok, "checks": [asdict(check) for check in checks]})
    else:
        marks = {"ok": "✓", "missing": "✗", "warning": "!"}
        rows = [[marks[c.status], c.name, c.detail, c.fix] for c in checks]
        verdict = "ready" if ok else "something required is missing: see FIX"
        print_table(
            "vr doctor", ["", "CHECK", "FOUND", "FIX"], rows, verdict, wrap=("FOUND", "FIX"), below=("FIX",)
        )
    ctx.exit(0 if ok else 1)
