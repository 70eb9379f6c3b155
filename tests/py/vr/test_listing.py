"""`vr steps` and `vr directions`: where each name comes from, which file hides which, the
steps that share their name with a command, commands in subfolders (team:check), and files
that are no step files (a folder named like one, text that is not UTF-8)."""

import pytest
import vantorel
from vr_cli import assert_failed_cleanly, vr


def test_steps_and_directions_say_where_each_comes_from(vr_here, feature, isolated_home):
    feature.write(".vr/steps/review.md", "---\ninteractive: true\n---\nOur review.\n")
    feature.write(".claude/commands/review.md", "Shadowed.\n")
    (isolated_home / ".vr" / "steps").mkdir(parents=True)
    (isolated_home / ".vr" / "steps" / "mine.md").write_text("My own step.\n")
    feature.write(".vr/directions/craft.md", "Our craft.\n")

    steps = {row["name"]: row for row in vr_here("steps", "--json", cwd=feature.path).json()}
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
    directions = {row["name"]: row for row in vr_here("directions", "--json", cwd=feature.path).json()}
    assert directions["craft"]["summary"] == "Our craft."
    assert directions["craft"]["hides"] == [{"source": "built-in", "path": "builtin:craft"}]
    table = vr_here("steps", cwd=feature.path)
    assert "repository .claude/commands" in table.out and "mine" in table.out


def test_steps_named_like_a_command_are_marked(feature):
    feature.write(".vr/steps/doctor.md", "Check the patient.\n")
    lines = vr("steps", cwd=feature.path).out.splitlines()
    marked = sorted(line.split()[0] for line in lines if line.split()[1:2] == ["*"])
    assert marked == ["commit", "doctor", "rebase"]
    assert lines[-3:] == [
        "* vr commit runs the step; vr ops commit commits",
        "* vr rebase runs the step; vr ops rebase rebases",
        "* vr doctor is the command; run the step with vr run doctor",
    ]


def test_a_step_linked_into_git_shows_nothing_of_it(feature):
    (feature.path / ".vr" / "steps").mkdir(parents=True)
    (feature.path / ".vr" / "steps" / "leak.md").symlink_to("../../.git/config")
    steps = {row["name"]: row for row in vr("steps", "--json", cwd=feature.path).json()}
    assert steps["leak"]["summary"] in ("", None)
    assert "[core]" not in vr("steps", cwd=feature.path).out


def test_a_command_in_a_subfolder_is_reached_with_a_colon_as_claude_names_it(feature, fake_agents, tmp_path):
    feature.write(".claude/commands/team/check.md", "Check the team's conventions.\n")
    steps = {row["name"]: row for row in vr("steps", "--json", cwd=feature.path).json()}
    assert steps["team:check"]["source"] == "repository .claude/commands"
    assert steps["team:check"]["summary"] == "Check the team's conventions."
    run = vr("team:check", cwd=feature.path)
    assert run.code == 0, run
    assert "<vr:step:team:check>\nCheck the team's conventions.\n" in fake_agents.calls()[-1]["args"][-1]

    # Names are never paths, and a folder linked out of the repository is not read.
    (tmp_path / "outside").mkdir()
    (tmp_path / "outside" / "secret.md").write_text("outside the repository\n")
    (feature.path / ".claude" / "commands" / "elsewhere").symlink_to(tmp_path / "outside")
    for name, message in [
        ("team/check", "'team/check' is a path; steps and directions are named"),
        ("team:..:check", "No such step 'team:..:check'. Did you mean: team:check?"),
        ("elsewhere:secret", "No such step 'elsewhere:secret'."),
    ]:
        assert_failed_cleanly(vr("prompt", name, cwd=feature.path), 2, message)
    assert "elsewhere:secret" not in vr("steps", cwd=feature.path).out
    for name, message in [
        ("team:..:check", "is not a step name"),
        ("elsewhere:secret", "leads outside the repository; not read"),
    ]:
        with pytest.raises(RuntimeError, match=message):
            vantorel.engine.py_gather_context(str(feature.path), step=name)


def test_a_folder_named_like_a_step_file_is_passed_over_naming_it(feature, fake_agents):
    (feature.path / ".vr" / "steps" / "review.md").mkdir(parents=True)
    warning = (
        f"vr: skipped a folder named like a step file, not one (path: {feature.path}/.vr/steps/review.md)"
    )
    listing = vr("steps", "--json", cwd=feature.path)
    review = next(row for row in listing.json() if row["name"] == "review")
    assert (review["source"], review["hides"]) == ("built-in", [])
    assert warning in listing.err, listing.err
    run = vr("review", cwd=feature.path)
    assert run.code == 0 and warning in run.err, run
    assert "<vr:step:review>" in fake_agents.calls()[-1]["args"][-1]  # the built-in review


def test_a_step_file_that_cannot_be_read_is_named(feature):
    (feature.path / ".vr" / "steps").mkdir(parents=True)
    (feature.path / ".vr" / "steps" / "latin.md").write_bytes(b"caf\xe9\n")
    path = feature.path / ".vr" / "steps" / "latin.md"
    message = f"vr: execution failed: io error: {path}: stream did not contain valid UTF-8"
    assert_failed_cleanly(vr("prompt", "latin", cwd=feature.path), 1, message)
