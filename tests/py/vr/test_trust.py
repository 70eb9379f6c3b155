"""`vr trust`: a repository's own configuration runs a command or widens what agents may do
only once the user trusted exactly that content."""

import hashlib
import json

import pytest
from vr_cli import assert_failed_cleanly, on_a_terminal, vr


def state(repo):
    """The trust state `vr config` reports, and what `vr doctor` says of it."""
    config = vr("config", "--json", cwd=repo.path).json()
    check = next(c for c in vr("doctor", "--json", cwd=repo.path).json()["checks"] if c["name"] == "trust")
    return config["trust"]["state"], config["trust"]["ignored"], check["status"]


def test_a_repository_lint_check_runs_only_once_trusted(workflow, tmp_path):
    marker = tmp_path / "linted"
    workflow.write(".vr/config.yaml", f"lint_check: touch {marker}\npush: false\n")
    # (what the user does, whether lint runs, the trust state after, vr doctor's check)
    steps = [
        ("nothing", False, ("untrusted", ["lint_check"], "warning")),
        ("trust", True, ("trusted", [], "ok")),
        ("change the file", False, ("changed", ["lint_check"], "warning")),
        ("trust", True, ("trusted", [], "ok")),
        ("revoke", False, ("untrusted", ["lint_check"], "warning")),
    ]
    for number, (action, lints, after) in enumerate(steps):
        if action == "trust":
            assert vr("trust", "--yes", cwd=workflow.path).code == 0
        elif action == "change the file":
            workflow.write(".vr/config.yaml", f"lint_check: touch {marker}\npush: false\n# changed\n")
            assert_failed_cleanly(vr("trust", cwd=workflow.path), 1, "no terminal to ask; pass --yes")
        elif action == "revoke":
            assert vr("trust", "--revoke", cwd=workflow.path).out == f"{workflow.path} is no longer trusted\n"
        workflow.write(f"change-{number}.txt", "x\n")
        run = vr("ops", "commit", "-m", f"change {number}", cwd=workflow.path)
        assert run.code == 0, run
        assert marker.exists() == lints, (action, run)
        assert ("take effect only once you trust" in run.err) == (not lints), (action, run)
        assert state(workflow) == after, action
        marker.unlink(missing_ok=True)


@pytest.mark.parametrize(
    ("answer", "code", "said", "trusted"),
    [("y", 0, "trusted {path}", True), ("n", 1, "vr: not trusted", False)],
    ids=["yes", "no"],
)
def test_trust_shows_every_key_and_asks_on_a_terminal(repo, answer, code, said, trusted):
    # A value cannot hide itself from the user with terminal escapes.
    repo.write(
        ".vr/config.yaml", 'lint_check: "make lint\\e[2K"\nagent_model: codex\nyolo: true\npush: true\n'
    )
    run = on_a_terminal("trust", cwd=repo.path, answer=answer)
    assert run.code == code, run
    for shown in (
        f"{repo.path}/.vr/config.yaml sets keys that run a program or widen what agents may do:",
        "lint_check: make lint\\x1b[2K",
        "runs this shell command",
        "agent_model: codex",
        "yolo: true",
        "skip its permission prompts",
        "Trust this file?",
        said.format(path=repo.path / ".vr" / "config.yaml"),
    ):
        assert shown in run.out, run
    assert "push" not in run.out
    assert (
        vr("config", "--json", cwd=repo.path).json()["keys"]["agent_model"]["value"] == "codex"
    ) == trusted


def test_list_and_revoke(repo):
    content = "yolo: true\n"
    repo.write(".vr/config.yaml", content)
    trusted = vr("trust", "--yes", "--json", cwd=repo.path)
    assert trusted.json()["trusted"] is True and trusted.json()["state"] == "untrusted", trusted
    assert "yolo: true" in trusted.err  # what was trusted, beside the JSON answer
    (entry,) = vr("trust", "--list", "--json", cwd=repo.path).json()
    assert (entry["path"], entry["sha256"]) == (str(repo.path), hashlib.sha256(content.encode()).hexdigest())
    assert str(repo.path) in vr("trust", "--list").out
    assert vr("trust", "--revoke", "--json", cwd=repo.path).json() == {
        "repository": str(repo.path),
        "revoked": True,
    }
    assert vr("trust", "--revoke", cwd=repo.path).out == f"{repo.path} was not trusted\n"
    assert vr("trust", "--list").out == "no repository's configuration is trusted\n"
    assert vr("trust", "--list", "--revoke").code == 2


@pytest.mark.parametrize(
    ("config", "said"),
    [
        (None, "there is no {path}: nothing needs trust"),
        ("push: true\n", "{path} sets no key that needs trust: nothing needs trust"),
        ("# only a comment\n", "{path} sets no key that needs trust: nothing needs trust"),
    ],
    ids=["no file", "no gated key", "no mapping"],
)
def test_nothing_needs_trust(repo, config, said):
    if config is not None:
        repo.write(".vr/config.yaml", config)
    run = vr("trust", cwd=repo.path)
    assert (run.code, run.out) == (0, said.format(path=repo.path / ".vr" / "config.yaml") + "\n"), run


@pytest.mark.parametrize("config", ["yolo: [\n", "yolo: sometimes\n"], ids=["yaml", "type"])
def test_a_broken_file_is_not_trusted_until_fixed(repo, config):
    repo.write(".vr/config.yaml", config)
    assert_failed_cleanly(
        vr("trust", "--yes", cwd=repo.path), 1, "is broken, so vr uses the defaults for every key"
    )
    assert vr("trust", "--list").out == "no repository's configuration is trusted\n"


def test_a_broken_trust_record_trusts_nothing_and_is_never_overwritten(repo, isolated_home):
    record = isolated_home / ".vr" / "trusted.json"
    record.parent.mkdir()
    record.write_text('{"repositories": "all of them"}')
    repo.write(".vr/config.yaml", "agent_model: codex\n")
    config = vr("config", "--json", cwd=repo.path)
    assert config.json()["keys"]["agent_model"]["value"] == "claude:opus"
    assert f"vr: {record}: not a trust record" in config.err
    assert_failed_cleanly(vr("trust", "--yes", cwd=repo.path), 1, f"vr: {record}: not a trust record")
    assert_failed_cleanly(vr("trust", "--list"), 1, "not a trust record")
    assert json.loads(record.read_text()) == {"repositories": "all of them"}
