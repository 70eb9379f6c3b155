"""`vr prompt STEP`: exactly the prompt `vr STEP` sends, with every switch of `vr STEP`; its
sections add up to the printed prompt's count; a mistyped --area is refused; what is piped
to vr is a section of its own."""

import json
import subprocess

import pytest
import vantorel
from vr.commands.prompt import prompt_command
from vr.commands.run import run_command
from vr_cli import VR, assert_failed_cleanly, on_a_terminal, vr


def agent_prompts(fake_agents):
    return [call["args"][-1] for call in fake_agents.calls()]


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
        (["implement", "--model", "codex"], "none"),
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
    run = on_a_terminal(*args, cwd=feature.path)  # interactive steps need a terminal
    assert run.code == 0, run
    printed = vr("prompt", *args, cwd=feature.path)
    assert printed.code == 0, printed
    assert agent_prompts(fake_agents) == [printed.out]
    interactive = not {"--print", "exec"} & set(fake_agents.calls()[0]["args"])
    assert ("Run mode is auto" in printed.out) == (not interactive)


def test_vr_prompt_takes_every_switch_of_vr_step():
    switches = {param.name for param in run_command.params}
    assert switches <= {param.name for param in prompt_command.params}


def test_prompt_sections_add_up_to_the_printed_prompt_and_flag_budgets(feature, fake_agents):
    feature.write(".vr/config.yaml", "diff: true\nbudgets: {diff: 1}\n")
    run = vr("prompt", "implement", "--json", cwd=feature.path)
    shape = run.json()
    assert set(shape) == {
        "step",
        "run_mode",
        "total_tokens",
        "context_window",
        "sections",
        "budgets",
        "prompt",
    }
    assert shape["context_window"] == {"model": "claude:opus", "tokens": 200_000}
    kinds = [section["kind"] for section in shape["sections"]]
    assert kinds[0] == "usage" and "step" in kinds and "diff" in kinds and kinds[-1] == "framing"
    # The total is the count of the prompt as printed, the framing what lies between sections.
    assert shape["total_tokens"] == vantorel.engine.py_count_tokens(shape["prompt"])
    assert sum(section["tokens"] for section in shape["sections"]) == shape["total_tokens"]
    assert shape["sections"][-1]["tokens"] > 0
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
    printed = vr("prompt", "implement", "--no-diff", "--no-diff-files", cwd=feature.path).out
    total = vantorel.engine.py_count_tokens(printed)
    assert f"total: {total} tokens" in table.out and "framing" in table.out, table
    assert fake_agents.calls() == []


@pytest.mark.parametrize(
    ("area", "code", "message"),
    [
        ("src/paymnts", 2, "'src/paymnts' is not a folder of the repository"),
        ("src/paymnts", 2, "Did you mean: src/payments?"),
        ("scr/payments", 2, "Did you mean: src/payments?"),
        ("src/app.py", 2, "Did you mean: src?"),
        ("../elsewhere", 2, "It is relative to the repository's top folder."),
        ("src/payments", 0, ""),
    ],
)
def test_an_area_must_be_a_folder_of_the_repository(feature, area, code, message):
    feature.write("src/payments/charge.py", "pass\n")
    run = vr("prompt", "implement", "--area", area, cwd=feature.path / "src")
    assert run.code == code, run
    assert message in run.err and "Traceback" not in run.err, run
    if code == 0:
        assert "# src" in run.out  # src/README.md, a document of the area's parent


def test_a_context_switch_of_prompt_is_not_a_switch_of_a_step_run(feature):
    assert_failed_cleanly(vr("implement", "--area", "src", cwd=feature.path), 2, "No such option '--area'")


FAILURE = "FAILED tests/test_app.py::test_total - assert 3 == 4\n"


@pytest.mark.parametrize(
    ("args", "stdin", "taken"),
    [
        ([], FAILURE, True),
        (["--no-stdin"], FAILURE, False),
        (["--stdin"], FAILURE, True),
        ([], "", False),
        ([], " \n\n", False),  # blank, as an empty clipboard
    ],
)
def test_piped_input_is_a_section_of_the_prompt(feature, fake_agents, args, stdin, taken):
    printed = vr("prompt", "debug", *args, cwd=feature.path, stdin=stdin)
    assert printed.code == 0, printed
    assert (f"<vr:stdin>\n{FAILURE}\n</vr:stdin>" in printed.out) == taken, printed.out
    table = vr("prompt", "debug", "--sections", *args, cwd=feature.path, stdin=stdin).out
    assert ("standard input" in table) == taken, table
    run = vr("debug", *args, cwd=feature.path, stdin=stdin)
    assert run.code == 0, run
    assert fake_agents.calls()[-1]["args"][-1] == printed.out  # what the agent receives


def test_an_endless_stream_is_read_as_far_as_the_prompt_takes_it(feature):
    endless = subprocess.Popen(["yes", "a line of an endless log"], stdout=subprocess.PIPE)
    try:
        run = subprocess.run(
            [str(VR), "prompt", "debug", "--json"],
            cwd=feature.path,
            stdin=endless.stdout,
            capture_output=True,
            text=True,
            timeout=60,
        )
    finally:
        endless.kill()
        endless.wait()
        endless.stdout.close()
    assert run.returncode == 0, run.stderr
    assert "vr: left out standard input after its first 65,536 bytes" in run.stderr
    piped = next(row for row in json.loads(run.stdout)["sections"] if row["kind"] == "standard input")
    assert 10_000 < piped["tokens"] < 30_000


def test_c_is_short_for_clipboard(feature, fake_bin):
    fake_bin.add("xclip", "echo FROM-THE-CLIPBOARD\n")
    run = vr("prompt", "debug", "-c", cwd=feature.path)
    assert run.code == 0 and "<vr:clipboard>\nFROM-THE-CLIPBOARD\n" in run.out, run
    # What the debug step asks of a user without an error to go on is an option vr has.
    assert "run again with -c" in run.out
