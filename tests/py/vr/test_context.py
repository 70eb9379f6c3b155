"""What `vr` puts into prompts and messages, on the installed command with real git: the
working changes, diffs without lock files and excluded paths, budgets that say what they
left out, the context window, the user's message instructions and templates, and a stacked
branch rebased after its parent's squash merge."""

import pytest
from repos import run_git
from vr_cli import assert_failed_cleanly, vr

MESSAGE = '{"title": "add feature", "body": ""}'


@pytest.mark.parametrize(
    ("args", "shown"),
    [
        (["review"], True),  # a step that reviews has them by default
        (["review", "--no-working-changes"], False),
        (["implement"], False),
        (["implement", "--working-changes"], True),
    ],
)
def test_the_prompt_shows_what_is_not_committed_yet(feature, args, shown):
    feature.write("src/app.py", "print('changed')\n")
    feature.write("todo.txt", "new\n")
    run = vr("prompt", *args, cwd=feature.path)
    assert run.code == 0, run
    assert ("+print('changed')" in run.out and "- todo.txt" in run.out) == shown, run.out
    table = vr("prompt", *args, "--sections", cwd=feature.path)
    assert ("working changes" in table.out) == shown, table


def test_lock_files_and_excluded_paths_stay_out_of_the_diff(feature):
    feature.write(".vr/config.yaml", "exclude: [dist/]\n")
    feature.commit("work", {"src/real.py": "x = 1\n", "uv.lock": "noise\n", "dist/app.js": "built\n"})
    run = vr("prompt", "implement", "--diff", cwd=feature.path)
    assert "src/real.py" in run.out, run
    assert "uv.lock" not in run.out and "dist/app.js" not in run.out


def test_a_run_says_what_its_budgets_left_out(feature, fake_agents):
    feature.write(".vr/config.yaml", "budgets: {docs: 300}\n")
    feature.write("BIG.md", "big document words " * 400)
    run = vr("implement", cwd=feature.path)
    assert run.code == 0, run
    assert "vr: left out BIG.md (" in run.err and "budgets.docs 300" in run.err, run
    assert "big document words" not in fake_agents.calls()[0]["args"][-1]


def test_a_prompt_over_the_context_window_is_refused_with_its_sections(feature, fake_agents):
    feature.write("HUGE.md", "token " * 210_000)
    run = vr("implement", cwd=feature.path)
    assert_failed_cleanly(run, 1, "over claude:opus's context window of 200000 tokens")
    assert "Prompt of step implement" in run.err and "HUGE.md" in run.err
    assert "claude:opus's context window: 200000 tokens — OVER" in run.err, run
    assert fake_agents.calls() == []
    shown = vr("prompt", "implement", "--sections", cwd=feature.path)
    assert shown.code == 0 and "— OVER" in shown.out
    assert "vr: a run would refuse this prompt: the prompt is " in shown.err


def test_messages_follow_the_repositorys_instructions_and_template(workflow, fake_agents, fake_gh):
    workflow.commit(
        "conventions",
        {
            ".vr/messages/commit.md": "Write the subject in French.",
            ".github/pull_request_template.md": "## Why\n\n## Risk\n",
        },
    )
    workflow.write("more.txt", "more\n")
    assert vr("ops", "commit", "--no-lint", cwd=workflow.path).code == 0
    assert "Write the subject in French." in fake_agents.calls()[-1]["args"][-1]
    run = vr("ops", "pr", "--no-lint", cwd=workflow.path)
    assert run.code == 0, run
    assert "## Why\n\n## Risk" in fake_agents.calls()[-1]["args"][-1]


def test_a_stacked_branch_is_rebased_alone_after_its_parents_squash_merge(
    workflow, fake_agents, fake_gh, tmp_path
):
    workflow.commit("parent two", {"shared.txt": "one\ntwo\n"})
    workflow.git("push", "-q", "-u", "origin", "feature")
    fake_gh.add_pr("feature", headRefOid=workflow.head())
    run = vr("ops", "next", "--no-rebase", "--json", cwd=workflow.path)
    assert run.code == 0, run
    workflow.commit("child work", {"shared.txt": "one\ntwo\nthree\n"})
    # GitHub squash-merges the parent: one new commit on main.
    github = tmp_path / "github"
    run_git(tmp_path, "clone", "-q", str(workflow.origin), str(github))
    run_git(github, "merge", "-q", "--squash", "origin/feature")
    run_git(github, "commit", "-q", "-m", "feature (#1)")
    run_git(github, "push", "-q", "origin", "main")
    fake_agents.script("echo the agent was started >&2; exit 9")  # a false conflict would start it
    run = vr("ops", "rebase", "--no-push", cwd=workflow.path)
    assert run.code == 0, run
    assert workflow.git("log", "--format=%s", "origin/main..HEAD").splitlines() == ["child work"]
    assert (workflow.path / "shared.txt").read_text() == "one\ntwo\nthree\n"
