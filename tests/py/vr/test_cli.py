"""vr as a whole: help, version, usage errors, mistyped names, the global options wherever
they come, failures and their exit codes, the lazy command tree and shell completion."""

import os
import subprocess
import sys

import click
import pytest
from vr.cli import COMMANDS, cli
from vr.commands.ops import OPS_COMMANDS, ops_group
from vr_cli import assert_failed_cleanly, vr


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
        (["steps", "--help"], 0, "Global options (before or after the command):"),
    ],
)
def test_help_version_and_usage_errors(vr_here, args, code, text):
    run = vr_here(*args)
    assert run.code == code, run
    assert text in run.out + run.err
    assert "Traceback" not in run.err


@pytest.mark.parametrize(("args", "table"), [([], COMMANDS), (["ops"], OPS_COMMANDS)])
def test_a_groups_help_lists_each_of_its_commands_with_its_short_help(vr_here, args, table):
    shown = " ".join(vr_here(*args, "--help").out.split())  # rows wrap at the terminal's width
    for name, (_, _, short) in table.items():
        assert f"{name} {' '.join(short.split())}" in shown, name


def test_python_dash_m_runs_the_same_command():
    completed = subprocess.run(
        [sys.executable, "-m", "vr", "--version"], capture_output=True, text=True, timeout=60
    )
    assert completed.stdout.strip() == "vr 0.1.0"


@pytest.mark.parametrize(
    ("args", "code", "text"),
    [
        (["confg"], 2, "No such command or step 'confg'. Did you mean: config?"),
        (["opss"], 2, "Did you mean: ops"),
        (["implemnt"], 2, "No such command or step 'implemnt'. Did you mean: implement?"),
        (["run", "confg"], 2, "No such step 'confg'. See 'vr steps'."),  # a step, not a command
        (["ops", "comit"], 2, "No such command 'comit'. Did you mean: commit?"),
        (["help", "confg"], 2, "Did you mean: config?"),
        (["help", "ops", "comit"], 2, "vr ops has no command 'comit'. Did you mean: commit?"),
        (["help"], 0, "Usage: vr [OPTIONS] STEP"),
        (["help", "ops", "commit"], 0, "Usage: vr ops commit [OPTIONS]"),
        (["help", "tokens"], 0, "Count the cl100k_base tokens of FILES"),
        (["help", "commit"], 0, "Step commit (built-in"),  # a step, beside vr ops commit
    ],
)
def test_mistyped_names_suggest_commands_and_steps_and_help_explains(repo, args, code, text):
    run = vr(*args, cwd=repo.path)
    assert run.code == code, run
    assert text in run.out + run.err, run
    assert "Traceback" not in run.err


def test_help_command_says_what_dash_dash_help_says(vr_here):
    assert vr_here("help", "ops", "commit").out == vr_here("ops", "commit", "--help").out
    assert vr_here("help").out == vr_here("--help").out


def test_a_core_failure_is_one_line_and_debug_shows_the_traceback(feature, fake_agents):
    feature.write(".vr/steps/broken.md", "---\n[unclosed\n---\nbody\n")
    run = vr("--quiet", "broken", cwd=feature.path)
    assert_failed_cleanly(run, 1, "vr: execution failed: invalid step:")
    assert run.err.count("\n") == 1
    for args in (["--debug", "broken"], ["broken", "--debug"], ["run", "broken", "--debug"]):
        debug = vr(*args, cwd=feature.path)
        assert debug.code == 1 and "Traceback" in debug.err and "RuntimeError" in debug.err, args


@pytest.mark.parametrize(
    "args",
    [["-q", "implement"], ["implement", "-q"], ["implement", "--quiet"], ["run", "implement", "-q"]],
)
def test_quiet_before_or_after_the_step(feature, fake_agents, args):
    run = vr(*args, cwd=feature.path)
    assert run.code == 0, run
    assert run.err == "", run
    assert "agent claude running" in vr("implement", cwd=feature.path).err


def commands_taking_a_directory():
    """Every command of vr that takes -C DIR after its name, as its words."""
    found = []

    def walk(group, context, words):
        for name in group.list_commands(context):
            command = group.get_command(context, name)
            if isinstance(command, click.Group):
                walk(command, click.Context(command, info_name=name, parent=context), [*words, name])
            elif any("-C" in param.opts for param in command.params):
                found.append([*words, name])

    walk(cli, click.Context(cli, info_name="vr"), [])
    return found


@pytest.mark.parametrize("words", commands_taking_a_directory(), ids=" ".join)
def test_dash_c_before_the_command_is_the_same_as_after(tmp_path, words):
    elsewhere = tmp_path / "not-a-repository"
    elsewhere.mkdir()
    args = [*words, *(["implement"] if words in (["run"], ["prompt"]) else [])]
    before = vr("-C", elsewhere, *args, cwd=tmp_path)
    after = vr(*args, "-C", elsewhere, cwd=tmp_path)
    assert (before.code, before.out, before.err) == (after.code, after.out, after.err)
    assert str(elsewhere) in before.out + before.err, before


def test_dash_c_before_the_command_finds_the_repository(repo, tmp_path):
    run = vr("-C", repo.path, "steps", "--json", cwd=tmp_path)
    assert run.code == 0 and "implement" in {row["name"] for row in run.json()}, run
    assert vr("-C", repo.path, "tokens", "README.md", cwd=tmp_path).out == "3  README.md\n"


def test_the_lazy_command_tables_match_the_commands():
    for group, table in ((cli, COMMANDS), (ops_group, OPS_COMMANDS)):
        context = click.Context(group)
        for name, (_, _, short_help) in table.items():
            command = group.get_command(context, name)
            assert command.name == name
            assert command.short_help == short_help, name


def test_starting_vr_loads_no_command_and_no_rich():
    code = "import sys; from vr.cli import cli; print(sorted(m for m in sys.modules if m.startswith(('vr.', 'rich'))))"
    completed = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert completed.stdout.strip() == "['vr.cli', 'vr.common']", completed


@pytest.mark.parametrize(
    ("words", "expected"),
    [
        ("vr impl", {"implement"}),
        ("vr do", {"doctor"}),
        ("vr prompt rev", {"review"}),
        ("vr run x -d cr", {"craft"}),
        ("vr he", {"help"}),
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
