"""`vr steps` and `vr directions`: where each name comes from, which file hides which, and
the steps that share their name with a command."""

from vr_cli import vr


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
