"""`vr doctor`: the checklist, and the fix for each missing piece."""

import os

import pytest
from repos import trust_config
from vr_cli import vr


def test_doctor_passes_when_everything_is_there(vr_here, feature, tools):
    run = vr_here("doctor", "--json", cwd=feature.path)
    assert run.code == 0, run
    shape = run.json()
    assert shape["ok"] is True
    assert [check["name"] for check in shape["checks"]] == [
        "git", "gh", "agent", "claude", "codex", "gemini", "lint", "clipboard", "repository", "origin",
        "origin/HEAD", "configuration", "trust",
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
