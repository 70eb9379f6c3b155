"""`vr ops commit`: what it committed, and push from the configuration."""

import shutil

import pytest
from vr_cli import assert_failed_cleanly, vr


def test_commit_says_what_it_committed_and_takes_push_from_the_configuration(workflow):
    workflow.write("more.txt", "more\n")
    run = vr("ops", "commit", "--no-lint", cwd=workflow.path)
    assert (run.code, run.out) == (0, "committed: vr commit: add feature\n"), run
    assert "vr: agent claude running (read-only)\n" in run.err  # it only writes the message
    assert workflow.git("ls-remote", "origin", "feature") == ""

    workflow.write(".vr/config.yaml", "push: true\n")
    run = vr("ops", "commit", "--no-lint", "--json", "-m", "by hand", cwd=workflow.path)
    assert run.json() == {"committed": True, "subject": "by hand", "pushed": True}, run
    assert workflow.git("ls-remote", "origin", "feature").startswith(workflow.head())

    run = vr("ops", "commit", "--no-lint", "--no-push", cwd=workflow.path)
    assert (run.code, run.out) == (0, "nothing to commit\n"), run


def test_quiet_and_debug_after_a_workflow(workflow):
    workflow.write("more.txt", "more\n")
    run = vr("ops", "commit", "--no-lint", "-m", "by hand", "-q", cwd=workflow.path)
    assert (run.code, run.out, run.err) == (0, "committed: by hand\n", ""), run
    run = vr("ops", "commit", "--no-lint", "--debug", "--quiet", cwd=workflow.path)
    assert (run.code, run.out, run.err) == (0, "nothing to commit\n", ""), run


# --- the draft: edited, asked again, or not the JSON asked for ---


@pytest.fixture
def editor(fake_bin, monkeypatch):
    """An editor (EDITOR="editor --wait") that runs `script` on the message file ($2), after
    keeping a copy of what it was given in given.txt."""
    for name in ("GIT_EDITOR", "VISUAL"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setenv("EDITOR", "editor --wait")
    given = fake_bin.path / "given.txt"

    def use(script):
        fake_bin.add("editor", f'cp "$2" "{given}"\n{script}\n')
        return given

    return use


def test_edit_opens_the_draft_and_commits_what_the_user_saved(workflow, editor, fake_bin):
    given = editor('sed -i "s/add feature/edited by hand/" "$2"')
    workflow.write("more.txt", "more\n")
    run = vr("ops", "commit", "--no-lint", "--edit", cwd=workflow.path)
    assert (run.code, run.out) == (0, "committed: vr commit: edited by hand\n"), run
    assert given.read_text().startswith("vr commit: add feature\n\n# Edit the commit message.")
    assert workflow.git("log", "-1", "--format=%B").strip() == "vr commit: edited by hand"
    assert fake_bin.calls()[-1][:2] == ["editor", "--wait"]  # the setting's words, split


@pytest.mark.parametrize(
    ("script", "said"),
    [
        (': > "$2"', 'empty message; nothing committed (ask for another draft with --again "HINT")'),
        ("exit 3", "the editor editor exited with status 3; nothing committed"),
    ],
)
def test_an_emptied_message_or_a_failed_editor_commits_nothing(workflow, editor, script, said):
    editor(script)
    workflow.write("more.txt", "more\n")
    workflow.write("staged.txt", "staged by hand\n")
    workflow.git("add", "staged.txt")
    head = workflow.head()
    run = vr("ops", "commit", "--no-lint", "-e", cwd=workflow.path)
    assert_failed_cleanly(run, 1, f"vr: {said}")
    assert workflow.head() == head
    # The index as the user had it, as git's own aborted commit leaves it.
    assert workflow.git("status", "--porcelain").splitlines() == ["A  staged.txt", "?? more.txt"]


def test_again_asks_for_another_draft_with_the_hint(workflow, fake_agents):
    workflow.write("more.txt", "more\n")
    run = vr("ops", "commit", "--no-lint", "--again", "shorter, please", cwd=workflow.path)
    assert (run.code, run.out) == (0, "committed: vr commit: add feature\n"), run
    prompts = [call["args"][-1] for call in fake_agents.calls()]
    assert len(prompts) == 1 and "The user read an earlier draft and asks: shorter, please" in prompts[0]
    run = vr("ops", "commit", "--no-lint", "--again", "shorter", "--json", cwd=workflow.path)
    assert run.json() == {"committed": False, "subject": None, "pushed": False}, run


def test_again_shows_the_agent_the_draft_it_is_to_change(workflow, fake_agents, editor):
    editor(': > "$2"')  # read, then emptied: nothing committed
    workflow.write("more.txt", "more\n")
    assert vr("ops", "commit", "--no-lint", "--edit", cwd=workflow.path).code == 1
    run = vr("ops", "commit", "--no-lint", "--again", "shorter", cwd=workflow.path)
    assert run.code == 0, run
    prompt = fake_agents.calls()[-1]["args"][-1]
    assert (
        "asks: shorter\n\nThe earlier draft:\n<vr:earlier_draft>\nvr commit: add feature\n</vr:earlier_draft>"
        in prompt
    )


def test_a_repository_with_message_rules_gets_its_subject_as_written(workflow, fake_agents):
    # commitlint's conventional subjects, checked by the repository's commit-msg hook: a
    # "vr commit: " prefix would be refused.
    workflow.write(".commitlintrc.yml", "extends: ['@commitlint/config-conventional']\n")
    workflow.commit("commitlint", {})
    hook = workflow.path / ".git" / "hooks" / "commit-msg"
    hook.write_text("#!/bin/sh\nhead -1 \"$1\" | grep -Eq '^(feat|fix|chore)(\\(.+\\))?: ' || exit 1\n")
    hook.chmod(0o755)
    fake_agents.script('printf \'%s\' \'{"title": "feat: add a done flag", "body": "Tasks can be done."}\'')
    workflow.write("more.txt", "more\n")
    run = vr("ops", "commit", "--no-lint", cwd=workflow.path)
    assert (run.code, run.out) == (0, "committed: feat: add a done flag\n"), run
    assert (
        workflow.git("log", "-1", "--format=%B")
        == "feat: add a done flag\n\nTasks can be done.\n\nVr-Task: commit"
    )
    assert workflow.git("log", "-1", "--format=%(trailers:key=Vr-Task,valueonly)") == "commit"


@pytest.mark.parametrize(
    ("args", "message"),
    [
        (["-m", "mine", "--edit"], "-m gives the message"),
        (["--again", " "], "Invalid value for '--again': is empty"),
    ],
)
def test_draft_switches_refuse_what_makes_no_sense(workflow, fake_agents, args, message):
    workflow.write("more.txt", "more\n")
    assert_failed_cleanly(vr("ops", "commit", "--no-lint", *args, cwd=workflow.path), 2, message)
    assert fake_agents.calls() == [] and workflow.git("status", "--porcelain") == "?? more.txt"


def test_a_reply_that_is_not_the_json_asked_for_is_warned_about(workflow, fake_agents):
    fake_agents.script("echo 'Sure! Here is what I think about your diff:'; echo 'It looks fine.'")
    workflow.write("more.txt", "more\n")
    run = vr("ops", "commit", "--no-lint", cwd=workflow.path)
    subject = "vr commit: Sure! Here is what I think about your diff:"
    assert (run.code, run.out) == (0, f"committed: {subject}\n"), run
    assert "vr: the agent did not answer with the JSON asked for; its first line is the subject" in run.err
    assert "Sure! Here is what I think about your diff:" in run.err.split("JSON asked for")[1]


def test_push_and_pr_without_gh_fail_saying_the_commits_were_pushed(repo, fake_agents):
    if shutil.which("gh"):
        pytest.skip("a real gh is installed here")
    fake_agents.script("""printf '%s' '{"title": "add feature", "body": ""}'""")
    repo.git("checkout", "-q", "-b", "feature")
    repo.write("f.txt", "f\n")
    run = vr("ops", "commit", "--no-lint", "--push", "--pr", cwd=repo.path)
    assert_failed_cleanly(run, 1, "vr: pushed, but no draft pull request was opened: gh is not installed\n")
    assert "pull request ensured" not in run.out
    assert repo.git("ls-remote", "origin", "feature").startswith(repo.head())


def test_a_lint_that_cannot_run_is_said_to_be_skipped(workflow, fake_bin):
    # No ruff on PATH and no lint_check: the commit goes ahead unlinted, and says so.
    workflow.write("more.txt", "more\n")
    run = vr("ops", "commit", cwd=workflow.path, env={"PATH": f"{fake_bin.path}:/usr/bin:/bin"})
    assert run.code == 0, run
    assert (
        "vr: lint skipped (reason: ruff is not installed and the configuration sets no lint_check)" in run.err
    ), run
