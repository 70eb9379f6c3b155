"""`vr doctor`: a checklist of what vr needs here, with the fix for each missing piece."""

from __future__ import annotations

import os
import shutil
import subprocess
from dataclasses import asdict, dataclass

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
    agent program, each installed agent's version and the switches vr passes it, the lint
    tool, a clipboard tool, the repository (origin and its default branch), the
    configuration files and whether the repository's file is trusted (vr trust).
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
