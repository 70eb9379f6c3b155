"""The `vr` command through its installed console script: steps, prompts, listings,
tokens, configuration and doctor, their exit codes, JSON shapes and bad input."""

import os
import subprocess
import sys

import pytest
import vantorel
from vr_cli import assert_failed_cleanly, vr


@pytest.fixture
def feature(repo):
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature work", {"src/app.py": "print('hi')\n", "src/README.md": "# src\n"})
    return repo


def agent_prompts(fake_agents):
    return [call["args"][-1] for call in fake_agents.calls()]


@pytest.mark.parametrize(
    ("args", "code", "text"),
    [
        (["--help"], 0, "vr [OPTIONS] STEP"),
        (["--version"], 0, "vr 0.1.0"),
        (["ops", "--help"], 0, "abandon"),
        (["prompt", "--help"], 0, '"total_tokens": int'),
        (["--bogus"], 2, "No such option"),
        (["prompt"], 2, "Missing argument 'STEP'"),
        (["ops", "land", "--worktree"], 2, "requires an argument"),
    ],
)
def test_help_version_and_usage_errors(args, code, text):
    run = vr(*args)
    assert run.code == code, run
    assert text in run.out + run.err
    assert "Traceback" not in run.err


def test_python_dash_m_runs_the_same_command():
    completed = subprocess.run(
        [sys.executable, "-m", "vr", "--version"], capture_output=True, text=True, timeout=60
    )
    assert completed.stdout.strip() == "vr 0.1.0"


def test_a_step_run_passes_output_and_exit_code_through(feature, fake_agents):
    fake_agents.script("echo working; echo careful >&2; exit 3")
    run = vr("implement", cwd=feature.path / "src")
    assert (run.code, run.out) == (3, "working\n"), run
    assert run.err.endswith("careful\nvr: claude exited with status 3: careful\n"), run
    assert "vr: agent claude running (edits files only)\n" in run.err  # the mode the run uses
    call = fake_agents.calls()[0]
    assert call["cwd"] == str(feature.path)  # the repository root, from a subfolder
    assert call["args"][:5] == ["--model", "opus", "--print", "--permission-mode", "acceptEdits"]

    run = vr("run", "review", "--json", "--model", "codex", "-C", feature.path)
    assert run.json() == {
        "step": "review",
        "model": "codex",
        "exit_code": 3,
        "stdout": "working\n",
        "stderr": "careful\n",
    }
    assert fake_agents.calls()[-1]["program"] == "codex"


CONFIGS = {
    "none": "",
    "context": "diff: true\narea: src/app.py\nvrdocs: false\n",
    "interactive": "interactive: [review]\n",
}


@pytest.mark.parametrize(
    ("args", "config"),
    [
        (["implement"], "none"),
        (["implement", "-d", "craft", "-d", "designer"], "context"),
        (["review"], "interactive"),
        (["review", "--auto"], "interactive"),
        (["design"], "none"),  # marked interactive in its front matter
        (["design", "-a"], "none"),
        (["commit", "-i"], "context"),
    ],
)
def test_vr_prompt_prints_exactly_what_the_agent_receives(feature, fake_agents, args, config):
    feature.write(".vr/config.yaml", CONFIGS[config])
    feature.write("scratch/feature.md", "# Design\n")
    run = vr(*args, cwd=feature.path)
    assert run.code == 0, run
    printed = vr("prompt", *args, cwd=feature.path)
    assert printed.code == 0, printed
    assert agent_prompts(fake_agents) == [printed.out]
    interactive = "--print" not in fake_agents.calls()[0]["args"]
    assert ("Run mode is auto" in printed.out) == (not interactive)


def test_prompt_sections_add_up_and_flag_budgets(feature, fake_agents):
    feature.write(".vr/config.yaml", "diff: true\nbudgets: {diff: 1}\n")
    run = vr("prompt", "implement", "--json", cwd=feature.path)
    shape = run.json()
    assert set(shape) == {"step", "run_mode", "total_tokens", "sections", "budgets", "prompt"}
    kinds = [section["kind"] for section in shape["sections"]]
    assert kinds[0] == "usage" and "step" in kinds and "diff" in kinds
    assert sum(section["tokens"] for section in shape["sections"]) == shape["total_tokens"]
    assert set(shape["sections"][0]) == {"kind", "name", "detail", "tokens", "share", "over_budget"}
    diff = next(section for section in shape["sections"] if section["kind"] == "diff")
    assert (diff["detail"], diff["over_budget"]) == ("UnifiedDiff", True)
    assert shape["budgets"]["diff"] == {"limit": 1, "tokens": diff["tokens"], "over": True}
    assert shape["budgets"]["docs"]["limit"] == 30000  # the others keep their defaults

    table = vr("prompt", "implement", "--sections", "--no-diff", "--no-diff-files", cwd=feature.path)
    assert table.code == 0, table
    assert (
        "usage document" in table.out and "total:" in table.out and "diff" not in table.out.split("total")[0]
    )
    assert fake_agents.calls() == []


@pytest.mark.parametrize(
    ("args", "code", "message"),
    [
        (["implemnt"], 2, "No such step 'implemnt'. Did you mean: implement?"),
        (["prompt", "reveiw"], 2, "Did you mean: review?"),
        (["implement", "-d", "craftt"], 2, "No such direction 'craftt'. Did you mean: craft?"),
        (["implement", "--model", "glaude:opus"], 2, "unknown agent 'glaude'"),
        (["implement", "--model", "claude:"], 2, "names no model"),
        (["implement", "-C", "/no/such/folder"], 2, "does not exist"),
        (["steps", "-C", "README.md"], 2, "is a file"),
        (["implement", "-C", "/"], 1, "vr: / is not inside a git repository"),
        (["tokens", "missing.txt"], 1, "vr: cannot read missing.txt: No such file or directory"),
        (["tokens", "."], 2, "is a directory"),
    ],
)
def test_bad_input_gets_a_clear_message_and_changes_nothing(feature, fake_agents, args, code, message):
    before = feature.git("status", "--porcelain", "--ignored"), feature.head()
    run = vr(*args, cwd=feature.path)
    assert_failed_cleanly(run, code, message)
    assert fake_agents.calls() == []
    assert (feature.git("status", "--porcelain", "--ignored"), feature.head()) == before


def test_a_missing_agent_program_is_named_before_anything_runs(feature, fake_agents, fake_bin):
    os.unlink(fake_bin.path / "gemini")
    run = vr("implement", "--model", "gemini", cwd=feature.path)
    assert_failed_cleanly(run, 1, "vr: gemini is not installed (not on PATH)")
    feature.write(".vr/config.yaml", "agent_model: 'gpt:5'\n")
    assert_failed_cleanly(vr("implement", cwd=feature.path), 1, "agent_model 'gpt:5' names no known agent")
    assert fake_agents.calls() == []


def test_a_core_failure_is_one_line_and_debug_shows_the_traceback(feature, fake_agents):
    feature.write(".vr/steps/broken.md", "---\n[unclosed\n---\nbody\n")
    run = vr("--quiet", "broken", cwd=feature.path)
    assert_failed_cleanly(run, 1, "vr: execution failed: invalid step:")
    assert run.err.count("\n") == 1
    debug = vr("--debug", "broken", cwd=feature.path)
    assert debug.code == 1 and "Traceback" in debug.err and "RuntimeError" in debug.err


def test_tokens_of_files_and_standard_input(tmp_path):
    (tmp_path / "a.txt").write_text("hello world")
    (tmp_path / "b.txt").write_bytes(b"caf\xc3\xa9 \xff")
    run = vr("tokens", "a.txt", "b.txt", cwd=tmp_path)
    assert run.code == 0, run
    lines = run.out.splitlines()
    assert lines[0].split() == ["2", "a.txt"] and lines[-1].split()[1] == "total"
    shape = vr("tokens", "--json", "a.txt", "-", cwd=tmp_path, stdin="hello world").json()
    assert shape == {"files": [{"path": "a.txt", "tokens": 2}, {"path": "-", "tokens": 2}], "total": 4}
    assert vr("tokens", stdin="hello world").out == "2\n"
    partial = vr("tokens", "a.txt", "gone.txt", cwd=tmp_path)
    assert_failed_cleanly(partial, 1, "cannot read gone.txt")
    assert partial.out == ""


def test_steps_and_directions_say_where_each_comes_from(feature, isolated_home):
    feature.write(".vr/steps/review.md", "---\ninteractive: true\n---\nOur review.\n")
    feature.write(".claude/commands/review.md", "Shadowed.\n")
    (isolated_home / ".vr" / "steps").mkdir(parents=True)
    (isolated_home / ".vr" / "steps" / "mine.md").write_text("My own step.\n")
    feature.write(".vr/directions/craft.md", "Our craft.\n")

    steps = {row["name"]: row for row in vr("steps", "--json", cwd=feature.path).json()}
    assert steps["review"]["source"] == "repository .vr/steps"
    assert steps["review"]["mode"] == "interactive"
    assert [hidden["source"] for hidden in steps["review"]["hides"]] == [
        "repository .claude/commands",
        "built-in",
    ]
    assert steps["mine"]["source"] == "home .vr/steps"
    assert steps["implement"] == {
        "name": "implement",
        "source": "built-in",
        "path": "builtin:implement",
        "summary": steps["implement"]["summary"],
        "mode": "auto",
        "hides": [],
    }
    directions = {row["name"]: row for row in vr("directions", "--json", cwd=feature.path).json()}
    assert directions["craft"]["summary"] == "Our craft."
    assert directions["craft"]["hides"] == [{"source": "built-in", "path": "builtin:craft"}]
    table = vr("steps", cwd=feature.path)
    assert "repository .claude/commands" in table.out and "mine" in table.out


def test_config_shows_origins_and_names_a_broken_file(feature, isolated_home):
    (isolated_home / ".vr").mkdir()
    (isolated_home / ".vr" / "config.yaml").write_text("agent_model: codex\ncontext: [a]\n")
    feature.write(".vr/config.yaml", "context: [b]\npush: true\n")
    shape = vr("config", "--json", cwd=feature.path).json()
    assert set(shape) == {"files", "error", "using", "keys"}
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
    assert len(keys) == 24

    table = vr("config", cwd=feature.path)
    assert "kept, not used" in table.out and "set but not used by this version of vr: context" in table.err

    feature.write(".vr/config.yaml", "push: maybe\n")
    broken = vr("config", "--json", cwd=feature.path).json()
    assert broken["using"] == "defaults"
    assert broken["files"][1]["state"] == "broken"
    assert broken["files"][1]["error"].startswith("Config validation error: push")
    assert broken["keys"]["agent_model"] == {
        "value": "claude:opus",
        "origin": "default",
        "used_by": "step runs and workflow agents",
    }
    said = vr("config", cwd=feature.path)
    assert said.code == 0
    assert "vr: the configuration is broken: Config validation error: push" in said.err
    assert "built-in defaults" in said.err


@pytest.fixture
def tools(fake_bin, fake_agents):
    """Everything doctor looks for, as fakes: gh (logged in), agents whose help lists every
    switch vr passes, a clipboard tool."""
    fake_bin.add("gh", 'case "$1" in auth) exit 0;; esac; exit 0\n')
    fake_bin.add("xclip", "")
    switches = {
        switch for backend in ("claude", "codex", "gemini") for switch in vantorel._agent_switches(backend)
    }
    fake_agents.script(f"echo 'usage: {' '.join(sorted(switches))}'")
    return fake_bin


def test_doctor_passes_when_everything_is_there(feature, tools):
    run = vr("doctor", "--json", cwd=feature.path)
    assert run.code == 0, run
    shape = run.json()
    assert shape["ok"] is True
    assert [check["name"] for check in shape["checks"]] == [
        "git", "gh", "agent", "claude", "codex", "gemini", "lint", "clipboard", "repository", "origin",
        "origin/HEAD", "configuration",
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
def test_doctor_fails_with_the_fix_when_something_required_is_missing(feature, tools, change, check, fix):
    if change == "no agent":
        feature.write(".vr/config.yaml", "agent_model: codex\n")
        os.unlink(tools.path / "codex")
    elif change == "gh logged out":
        tools.add("gh", "exit 1\n")
    elif change == "broken config":
        feature.write(".vr/config.yaml", "yolo: [\n")
    else:
        feature.git("remote", "set-head", "origin", "-d")
    run = vr("doctor", "--json", cwd=feature.path)
    assert run.code == 1, run
    failed = [c for c in run.json()["checks"] if c["status"] == "missing"]
    assert [c["name"] for c in failed] == [check]
    assert fix in failed[0]["fix"]
    table = vr("doctor", cwd=feature.path)
    assert table.code == 1 and "something required is missing" in table.out


def test_the_lazy_command_table_matches_the_commands():
    import click
    from vr.cli import COMMANDS, cli

    context = click.Context(cli)
    for name, (_, _, short_help) in COMMANDS.items():
        command = cli.get_command(context, name)
        assert command.name == name
        assert command.short_help == short_help, name


@pytest.mark.parametrize(
    ("words", "expected"),
    [
        ("vr impl", {"implement"}),
        ("vr do", {"doctor"}),
        ("vr prompt rev", {"review"}),
        ("vr run x -d cr", {"craft"}),
    ],
)
def test_shell_completion_knows_commands_steps_and_directions(repo, words, expected):
    completed = subprocess.run(
        [sys.executable, "-m", "vr"],
        env={
            **os.environ,
            "_VR_COMPLETE": "bash_complete",
            "COMP_WORDS": words,
            "COMP_CWORD": str(len(words.split()) - 1),
        },
        cwd=repo.path,
        capture_output=True,
        text=True,
        timeout=60,
    )
    offered = {line.split(",", 1)[1] for line in completed.stdout.splitlines() if "," in line}
    assert offered == expected, completed
