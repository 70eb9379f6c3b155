"""What `vr` puts into prompts and messages, on the installed command with real git: the
working changes, diffs and documents without lock files and excluded paths, budgets that say
what they left out (the working changes' too), a document that takes most of the prompt,
the context window, the user's message instructions and templates, the files a
committed link leads to, the base of the branch diff, and a stacked branch rebased after
its parent's squash merge."""

import os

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


def test_excluded_names_that_git_quotes_stay_out_of_the_working_changes(feature):
    secret = ["secret/caf\u00e9.txt", "secret/tab\there.txt", "secret/plain.txt"]
    feature.commit("base", {".vr/config.yaml": "exclude: [/secret/]\n", **{name: "old\n" for name in secret}})
    feature.git("config", "diff.mnemonicPrefix", "true")
    for name in secret:
        feature.write(name, "new\n")
    feature.write("src/app.py", "print('changed')\n")
    run = vr("prompt", "review", "--no-diff", "--no-diff-files", cwd=feature.path)
    assert run.code == 0, run
    working = run.out.split("<vr:working_changes>")[1]
    assert "+print('changed')" in working
    assert "secret" not in working and "caf" not in working, working


def link(repo, name, target):
    """A symbolic link `name` -> `target` (both relative to the repository), committed."""
    path = repo.path / name
    path.parent.mkdir(parents=True, exist_ok=True)
    os.symlink(os.path.relpath(repo.path / target, path.parent), path)
    repo.git("add", "-f", name)
    repo.git("commit", "-q", "-m", f"link {name}")


def test_the_prompt_takes_no_file_a_link_leads_to_that_the_user_keeps_out(feature):
    feature.commit(
        "setup",
        {".gitignore": ".env\n", ".vr/config.yaml": "exclude: [local.txt]\n", "docs/guide.md": "the guide\n"},
    )
    feature.write(".env", "TOKEN=ignored-secret\n")
    feature.write("local.txt", "excluded-secret\n")
    link(feature, "NOTES.md", ".env")
    link(feature, "scratch/x.md", "local.txt")
    link(feature, "GUIDE.md", "docs/guide.md")
    run = vr("prompt", "implement", "--no-diff", "--no-diff-files", cwd=feature.path)
    assert run.code == 0, run
    assert "ignored-secret" not in run.out and "excluded-secret" not in run.out
    assert "<vr:GUIDE>\nthe guide\n" in run.out


def test_conventions_in_utf16_are_skipped_with_a_warning(workflow, fake_agents, fake_gh):
    (workflow.path / ".github").mkdir()
    (workflow.path / ".github" / "pull_request_template.md").write_bytes("## Why\n".encode("utf-16"))
    (workflow.path / ".commitlintrc.yml").write_bytes("extends: [conventional]\n".encode("utf-16"))
    workflow.commit("conventions", {})
    workflow.write("more.txt", "more\n")
    run = vr("ops", "commit", "--no-lint", cwd=workflow.path)
    assert run.code == 0, run
    assert "vr: left out of the message prompt (file: .commitlintrc.yml, reason: holds a NUL byte)" in run.err
    assert workflow.git("status", "--porcelain") == ""
    run = vr("ops", "pr", "--no-lint", cwd=workflow.path)
    assert run.code == 0, run
    assert "(file: .github/pull_request_template.md, reason: holds a NUL byte)" in run.err


@pytest.mark.parametrize("master", [False, True], ids=["origin/main", "main and master"])
def test_without_origin_head_the_diff_is_against_origins_main_or_stderr_says_why_not(feature, master):
    # A repository made locally and pushed to a new remote has no origin/HEAD.
    feature.git("remote", "set-head", "origin", "--delete")
    feature.git("config", "init.defaultBranch", "trunk")
    if master:
        feature.git("push", "-q", "origin", "main:master")
    run = vr("prompt", "implement", "--diff", cwd=feature.path)
    assert run.code == 0, run
    assert ("+print('hi')" in run.out) != master
    assert ("vr: left out the branch diff: no base to compare with" in run.err) == master, run.err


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


def test_the_working_changes_keep_to_the_diff_budget_and_say_so(feature):
    feature.write(".vr/config.yaml", "budgets: {diff: 500}\n")
    lines = "".join(f"total = compute({n})\n" for n in range(800))
    feature.commit("big files", {"src/big.py": lines, "src/other.py": lines})
    feature.write("src/big.py", lines.replace("compute", "calculate"))
    feature.write("src/other.py", lines.replace("total", "sum"))
    run = vr("prompt", "review", "--json", cwd=feature.path)
    assert run.code == 0, run
    sections = {row["kind"]: row for row in run.json()["sections"]}
    working = sections["working changes"]
    budget = run.json()["budgets"]["diff"]  # the branch diff and the working changes share it
    assert budget["tokens"] == working["tokens"] + sections["diff"]["tokens"] <= 500, budget
    assert working["over_budget"] is False and budget["over"] is False
    assert " src/big.py | +800 -800" in run.json()["prompt"]  # every file's stat line stays
    assert " src/other.py | +800 -800" in run.json()["prompt"]
    assert "vr: left out the working changes' smallest hunks (" in run.err, run.err
    assert "over budgets.diff 500" in run.err


def test_exclude_leaves_documents_out_and_a_dominant_one_is_pointed_out(feature, fake_agents):
    history = "".join(f"## 1.{n}\n- fixed issue number {n} in the parser\n" for n in range(1500))
    feature.commit(
        "docs",
        {
            "HISTORY.md": history,
            "scratch/notes.md": "scratch notes\n",
            "src/NOTES.md": "area notes\n",
            "src/sub/x.py": "pass\n",
        },
    )
    hint = "vr: HISTORY.md is {}% of this prompt ({} tokens); leave it out with `exclude: [HISTORY.md]` in .vr/config.yaml"
    table = vr("prompt", "implement", "--sections", "--json", cwd=feature.path)
    rows = table.json()["sections"]
    tokens = next(row["tokens"] for row in rows if row["name"] == "HISTORY.md")
    share = tokens * 100 // table.json()["total_tokens"]
    assert share > 50 and hint.format(share, f"{tokens:,}") in table.err, table.err
    run = vr("implement", cwd=feature.path)
    assert run.code == 0 and hint.format(share, f"{tokens:,}") in run.err, run.err

    feature.write(".vr/config.yaml", "exclude: [HISTORY.md, scratch/notes.md, src/NOTES.md]\n")
    printed = vr("prompt", "implement", "--area", "src/sub", cwd=feature.path)
    assert printed.code == 0, printed
    assert "fixed issue number" not in printed.out and "scratch notes" not in printed.out
    assert "area notes" not in printed.out and "# src" in printed.out  # src/README.md is not excluded
    assert "% of this prompt" not in printed.err
