"""`vr doctor`: the checklist, and the fix for each missing piece."""

import os

import pytest
import vantorel
from repos import trust_config
from vr_cli import vr


def test_doctor_passes_when_everything_is_there(vr_here, feature, tools):
    run = vr_here("doctor", "--json", cwd=feature.path)
    assert run.code == 0, run
    shape = run.json()
    assert shape["ok"] is True
    assert [check["name"] for check in shape["checks"]] == [
        "git", "gh", "agent", "agent login", "claude", "codex", "gemini", "lint", "clipboard", "repository",
        "origin", "origin/HEAD", "configuration", "trust", "allow",
    ]  # fmt: skip
    assert {check["status"] for check in shape["checks"]} == {"ok"}
    assert set(shape["checks"][0]) == {"name", "status", "detail", "fix"}


@pytest.mark.parametrize(
    ("change", "check", "fix"),
    [
        ("no agent", "agent", "install codex"),
        ("gh logged out", "gh", "gh auth login"),
        ("broken config", "configuration", "fix "),
        ("no origin/HEAD", "origin/HEAD", "git remote set-head origin --auto"),
    ],
)
def test_doctor_fails_with_the_fix_when_something_required_is_missing(
    vr_here, feature, tools, change, check, fix
):
    if change == "no agent":
        feature.write(".vr/config.yaml", "agent_model: codex\n")
        trust_config(feature.path)
        os.unlink(tools.path / "codex")
    elif change == "gh logged out":
        tools.add("gh", "exit 1\n")
    elif change == "broken config":
        feature.write(".vr/config.yaml", "yolo: [\n")
    else:
        feature.git("remote", "set-head", "origin", "-d")
    run = vr_here("doctor", "--json", cwd=feature.path)
    assert run.code == 1, run
    failed = [c for c in run.json()["checks"] if c["status"] == "missing"]
    assert [c["name"] for c in failed] == [check]
    assert fix in failed[0]["fix"]
    table = vr_here("doctor", cwd=feature.path)
    assert table.code == 1 and "something required is missing" in table.out


def test_doctor_names_unknown_keys(vr_here, feature, tools):
    feature.write(".vr/config.yaml", "yolo: false\nbudgets: {aera: 10}\n")
    checks = vr_here("doctor", "--json", cwd=feature.path).json()["checks"]
    check = next(check for check in checks if check["name"] == "configuration")
    assert (check["status"], check["detail"]) == (
        "warning",
        f"unknown keys, ignored: budgets.aera ({feature.path}/.vr/config.yaml:2)",
    )


def test_piped_the_fix_goes_under_its_row_instead_of_widening_every_row(feature, tools):
    os.unlink(tools.path / "gh")  # a long fix
    run = vr("doctor", cwd=feature.path)
    lines = run.out.splitlines()
    gh = next(index for index, line in enumerate(lines) if line.split()[1:2] == ["gh"])
    assert lines[gh].endswith("(needed by vr ops pr, land through GitHub, next)"), run
    assert lines[gh + 1] == "    fix: install the GitHub CLI, then run: gh auth login", run
    # A row that needs no fix ends with what was found, not padded out to the fixes.
    assert next(line for line in lines if line.split()[1:2] == ["git"]).endswith(" git 2.39.5"), run


CODEX_CREDENTIALS = '{{"checks": {{"auth.credentials": {{"status": "{}", "summary": "{}"}}}}}}'


@pytest.mark.parametrize(
    ("agent", "answers", "env", "status", "said"),
    [
        ("claude", {"auth status": ("{\"loggedIn\": true, \"authMethod\": \"claude.ai\"}", 0)}, {}, "ok",
         "claude is logged in (claude.ai)"),
        ("claude", {"auth status": ("{\"loggedIn\": false}", 1)}, {}, "missing", "claude is not logged in"),
        ("claude", {"auth status": ("error: unknown command auth", 2)}, {}, "warning",
         "cannot tell whether claude is logged in (`claude auth status` failed: error: unknown command auth)"),
        ("codex", {"login status": ("Logged in using ChatGPT", 0)}, {}, "ok", "codex is logged in with ChatGPT"),
        # A model provider of codex's configuration may bring its own key: codex's doctor knows.
        ("codex", {"login status": ("Not logged in", 1),
                   "doctor --json": (CODEX_CREDENTIALS.format("ok", "auth is provided by the active model provider"), 0)},
         {}, "ok", "codex: auth is provided by the active model provider"),
        ("codex", {"login status": ("Not logged in", 1),
                   "doctor --json": (CODEX_CREDENTIALS.format("fail", "no Codex credentials were found"), 1)},
         {}, "missing", "codex is not logged in: the first run would fail at once (no Codex credentials were found)"),
        ("gemini", {}, {"GEMINI_API_KEY": "k"}, "ok", "gemini logs in with GEMINI_API_KEY"),
        ("gemini", {}, {}, "warning", "no gemini login found"),
    ],
    ids=["claude in", "claude out", "claude unknown", "codex in", "codex provider", "codex out", "gemini key",
         "gemini none"],
)  # fmt: skip
def test_doctor_checks_that_the_agent_is_logged_in(
    vr_here, feature, tools, monkeypatch, agent, answers, env, status, said
):
    for name in ("GEMINI_API_KEY", "GOOGLE_API_KEY", "GOOGLE_GENAI_USE_VERTEXAI", "GOOGLE_GENAI_USE_GCA"):
        monkeypatch.delenv(name, raising=False)
    for name, value in env.items():
        monkeypatch.setenv(name, value)
    feature.write(".vr/config.yaml", f"agent_model: {agent}\n")
    trust_config(feature.path)
    switches = " ".join(vantorel._agent_switches(agent))
    cases = "".join(
        f"  \"{asked}\") echo '{text}'; exit {code};;\n" for asked, (text, code) in answers.items()
    )
    os.unlink(tools.path / agent)  # a link to the shared fake: replaced, not written through
    tools.add(agent, f'case "$1 $2" in\n{cases}esac\necho "usage: {switches}"\n')
    run = vr_here("doctor", "--json", cwd=feature.path)
    check = next(check for check in run.json()["checks"] if check["name"] == "agent login")
    assert (check["status"], check["detail"][: len(said)]) == (status, said), check
    assert run.code == (1 if status == "missing" else 0), run
    if status != "ok":
        assert check["fix"], check


def test_doctor_shows_the_commands_headless_agents_may_run(vr_here, feature, tools, isolated_home):
    def allow_check():
        checks = vr_here("doctor", "--json", cwd=feature.path).json()["checks"]
        return next(check for check in checks if check["name"] == "allow")

    assert (
        "headless agents run no command of yours (set allow: [your test command]" in allow_check()["detail"]
    )
    (isolated_home / ".vr").mkdir()
    (isolated_home / ".vr" / "config.yaml").write_text("allow: [pytest]\n")
    feature.write(".vr/config.yaml", "allow: [make test]\n")
    assert allow_check()["detail"] == (
        "headless agents may also run: pytest; the repository file's allow is ignored until you trust it; "
        "built-in steps add the git commands they ask for"
    )
    trust_config(feature.path)
    assert allow_check()["detail"].startswith(
        "headless agents may also run: pytest, make test; built-in steps"
    )
