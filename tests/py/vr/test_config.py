"""`vr config`, and what every command says about a broken or misspelt configuration."""

import pytest
from vr_cli import vr


def test_config_shows_origins_and_names_a_broken_file(vr_here, feature, isolated_home):
    (isolated_home / ".vr").mkdir()
    (isolated_home / ".vr" / "config.yaml").write_text("agent_model: codex\ncontext: [a]\n")
    feature.write(".vr/config.yaml", "context: [b]\npush: true\n")
    shape = vr_here("config", "--json", cwd=feature.path).json()
    assert set(shape) == {"files", "error", "using", "keys", "trust", "replaced_steps"}
    assert [(f["scope"], f["state"]) for f in shape["files"]] == [
        ("home", "loaded"),
        ("repository", "loaded"),
    ]
    keys = shape["keys"]
    assert keys["agent_model"] == {
        "value": "codex",
        "origin": "home",
        "used_by": "step runs and workflow agents",
    }
    assert keys["context"] == {"value": ["a", "b"], "origin": "home+repository", "used_by": None}
    assert (keys["push"]["origin"], keys["land"]["origin"]) == ("repository", "default")
    assert len(keys) == 27

    table = vr_here("config", cwd=feature.path)
    assert "kept, not used" in table.out and "set but not used by this version of vr: context" in table.err

    feature.write(".vr/config.yaml", "push: maybe\n")
    broken = vr_here("config", "--json", cwd=feature.path)
    assert broken.code == 1
    assert broken.json()["using"] == "defaults"
    assert broken.json()["files"][1]["state"] == "broken"
    assert broken.json()["files"][1]["error"].startswith("Config validation error: push")
    assert broken.json()["keys"]["agent_model"] == {
        "value": "claude:opus",
        "origin": "default",
        "used_by": "step runs and workflow agents",
    }
    said = vr("config", cwd=feature.path)
    assert said.code == 1
    assert (
        f"vr: the configuration is broken: {feature.path}/.vr/config.yaml: Config validation error: push"
        in said.err
    )
    assert "using defaults" in said.err


def test_config_shows_the_branch_names_schema_in_force(feature):
    schema = "{user}.{name}.{timestamp}.{words}"
    assert vr("config", "--json", cwd=feature.path).json()["keys"]["branch_names"]["value"] == {
        "schema": schema
    }
    row = next(line for line in vr("config", cwd=feature.path).out.splitlines() if line.startswith("branch_"))
    assert row.split()[1:4] == [schema, "(default)", "default"]
    feature.write(".vr/config.yaml", "branch_names: {schema: '{date}.{name}'}\n")
    row = next(line for line in vr("config", cwd=feature.path).out.splitlines() if line.startswith("branch_"))
    assert row.split()[1:3] == ["{date}.{name}", "repository"]


# Every command that reads the configuration, with what it does once the configuration
# has been read (the commands must get that far).
READERS = [
    (["implement"], 0),
    (["prompt", "implement"], 0),
    (["steps"], 0),
    (["doctor"], None),  # fails or not by the programs it finds
    (["ops", "commit", "--no-lint", "-m", "by hand"], 0),
    (["ops", "rebase", "--no-push"], 0),
    (["ops", "abandon"], 1),  # asks for --yes
]


@pytest.mark.parametrize(
    ("text", "warning"),
    [
        (
            "pushh: true\ndiff: true\n",
            "/.vr/config.yaml:1:1: unknown key pushh (did you mean push?); ignored",
        ),
        ("agent_model: codex\n[x\n", "YAML parse error in {path}: error at line 2, column 1"),
        (
            "lint_check: touch linted\nyolo: true\n",
            "vr: {path} sets lint_check, yolo, which take effect only once you trust this file: vr trust",
        ),
    ],
    ids=["unknown key", "broken", "untrusted"],
)
@pytest.mark.parametrize(("args", "code"), READERS, ids=[" ".join(args) for args, _ in READERS])
def test_every_command_that_reads_the_configuration_warns_about_it(workflow, args, code, text, warning):
    path = workflow.path / ".vr" / "config.yaml"
    workflow.write(".vr/config.yaml", text)
    workflow.write("more.txt", "more\n")
    run = vr(*args, cwd=workflow.path)
    assert run.code == code or code is None, run
    lines = [line for line in run.err.splitlines() if "config.yaml" in line]
    assert len(lines) == 1 and lines[0].startswith("vr: "), run
    assert warning.format(path=path) in lines[0], run
    if "broken" in lines[0]:
        assert lines[0].endswith("; using defaults for every key until it is fixed")


def test_a_broken_configuration_runs_the_default_agent_and_says_so(workflow, fake_agents):
    workflow.write(".vr/config.yaml", "agent_model: codex\n[x\n")
    run = vr("implement", cwd=workflow.path)
    assert run.code == 0 and "the configuration is broken" in run.err, run
    assert [call["program"] for call in fake_agents.calls()] == ["claude"]
    assert vr("tokens", cwd=workflow.path, stdin="x").err == ""  # reads no configuration


def test_config_names_the_repository_steps_that_replace_built_in_ones(feature):
    feature.write(".vr/steps/review.md", "Review as we like it.\n")
    feature.write(".vr/steps/own.md", "A step of our own.\n")
    run = vr("config", "--json", cwd=feature.path)
    path = str(feature.path / ".vr" / "steps" / "review.md")
    assert run.json()["replaced_steps"] == [{"name": "review", "path": path, "replaces": "builtin:review"}]
    assert f"repository step review replaces the built-in one: {path}" in vr("config", cwd=feature.path).out


def test_allow_extends_the_home_files_commands_once_the_repository_file_is_trusted(feature, isolated_home):
    (isolated_home / ".vr").mkdir()
    (isolated_home / ".vr" / "config.yaml").write_text("allow: [pytest]\n")
    feature.write(".vr/config.yaml", "allow: [make test]\n")
    untrusted = vr("config", "--json", cwd=feature.path)
    assert untrusted.json()["keys"]["allow"] == {
        "value": ["pytest"],
        "origin": "home",
        "used_by": "headless step runs (commands the agent may run)",
    }
    assert untrusted.json()["trust"]["ignored"] == ["allow"]
    assert "sets allow, which take effect only once you trust this file" in untrusted.err
    shown = vr("trust", "--yes", cwd=feature.path)
    assert shown.code == 0 and "[make test]" in shown.out, shown
    trusted = vr("config", "--json", cwd=feature.path).json()["keys"]["allow"]
    assert (trusted["value"], trusted["origin"]) == (["pytest", "make test"], "home+repository")
    feature.write(".vr/config.yaml", "allow: [pytest; curl evil]\n")
    broken = vr("config", cwd=feature.path)
    assert broken.code == 1 and 'allow[0]: invalid value: string "pytest; curl evil"' in broken.err, broken
