"""What a prompt and a message are written from: the working changes, diffs without lock files
and excluded paths, budgets that trim, the context window, the message instructions and
conventions a repository brings, the files a committed link leads to, and stacked branches
after their parent's squash merge."""

import contextlib
import json
import os
import re
import shutil

import pytest
import vantorel
from repos import run_git
from work_snapshot import snapshot

engine, ops = vantorel.engine, vantorel.ops

MESSAGE = json.dumps({"title": "wrap up", "body": ""})


def configure(repo, text):
    repo.write(".vr/config.yaml", text)


def sections(components):
    return {(kind, name): tokens for kind, name, tokens, _ in vantorel._prompt_sections(components)}


@contextlib.contextmanager
def warnings_seen():
    """The core's warning events during the block, as (message, fields)."""
    events = []
    vantorel._set_observer(events.append)
    try:
        yield (warnings := [])
    finally:
        vantorel._set_observer(None)
        warnings.extend((event[2], event[3]) for event in events if event and event[1] == "warn")


# --- working changes ---


def test_review_shows_what_is_not_committed_yet(repo):
    repo.commit("base", {"app.py": "print(1)\n"})
    repo.write("app.py", "print(2)\n")  # unstaged
    repo.write("staged.py", "x = 1\n")
    repo.git("add", "staged.py")
    repo.write("notes.txt", "untracked\n")
    repo.write("package-lock.json", "{}\n")  # a lock file: never shown
    text = engine.py_gather_context(str(repo), step="review").format()
    working = text[text.index("<vr:working_changes>") :]
    assert "-print(1)\n+print(2)" in working and "+x = 1" in working
    assert "Untracked files:\n- notes.txt\n" in working
    assert "package-lock.json" not in working
    # Steps that do not review or commit leave it out, unless asked; and the other way round.
    assert "<vr:working_changes>" not in engine.py_gather_context(str(repo), step="implement").format()
    plan = vantorel._step_plan("implement", str(repo), working_changes=True)
    assert ("working changes", "") in sections(vantorel._plan_components(plan))
    plan = vantorel._step_plan("review", str(repo), working_changes=False)
    assert "<vr:working_changes>" not in plan.prompt


@pytest.mark.parametrize(
    "git_setting", [None, "diff.mnemonicPrefix=true", "diff.noprefix=true", "core.quotePath=true"]
)
def test_excluded_paths_stay_out_whatever_names_git_quotes_and_prefixes(repo, git_setting):
    secret = ["secret/caf\u00e9.txt", "secret/ta\tb.txt", "secret/sp b/x.txt", "secret/plain.txt"]
    repo.commit("base", {name: "old\n" for name in [*secret, "app.py"]})
    configure(repo, "exclude: [/secret/]\n")
    if git_setting:
        repo.git("config", *git_setting.split("="))
    for name in [*secret, "app.py"]:
        repo.write(name, "new\n")
    repo.git("add", secret[0])  # staged and unstaged alike
    working = engine.py_gather_context(str(repo), step="review").format().split("<vr:working_changes>")[1]
    assert "app.py" in working
    assert "secret" not in working and "caf" not in working, working


def test_a_clean_tree_has_no_working_changes_section(repo):
    assert "<vr:working_changes>" not in engine.py_gather_context(str(repo), step="review").format()


# --- diffs without noise ---


@pytest.fixture
def feature(repo, fake_agents):
    fake_agents.script(f"printf '%s' '{MESSAGE}'")
    repo.git("checkout", "-q", "-b", "feature")
    return repo


def test_lock_files_and_excluded_paths_stay_out_of_every_diff(feature, fake_agents):
    configure(feature, "exclude: [dist/, '*.min.js']\n")
    feature.commit(
        "work",
        {
            "src/app.py": "real change\n",
            "yarn.lock": "noise\n",
            "dist/bundle.js": "built\n",
            "web/a.min.js": "min\n",
        },
    )
    prompt = engine.py_gather_context(str(feature), diff=True).format()
    assert "src/app.py" in prompt
    for noise in ("yarn.lock", "dist/bundle.js", "a.min.js"):
        assert noise not in prompt, noise
    feature.write("Cargo.lock", "more noise\n")
    feature.write("src/more.py", "more\n")
    ops.py_commit_workflow(str(feature), lint=False)
    message_prompt = fake_agents.calls()[-1]["args"][-1]
    assert "src/more.py" in message_prompt and "Cargo.lock" not in message_prompt


def test_a_pull_request_is_written_from_the_branch_diff_a_prompt_reads(
    feature, fake_agents, fake_gh, fake_bin
):
    fake_bin.add("xdg-open", "")
    changes = {
        ".vr/config.yaml": "exclude: [dist/]\n",
        "src/app.py": "change\n",
        "yarn.lock": "x\n",
        "dist/b.js": "b\n",
    }
    feature.commit("work", changes)
    prompt = engine.py_gather_context(str(feature), diff=True).format()
    branch_diff = re.search(r"<vr:diff>\n.*?\n</vr:diff>", prompt, re.DOTALL).group(0)
    assert "src/app.py" in branch_diff and "yarn.lock" not in branch_diff and "b.js" not in branch_diff
    ops.py_create_or_update_pr(str(feature), lint=False)
    assert branch_diff in fake_agents.calls()[-1]["args"][-1]


def test_only_excluded_files_staged_are_committed_without_their_names(feature, fake_agents):
    configure(feature, "exclude: [/secret/]\n")
    feature.commit("config", {})
    feature.write("secret/caf\u00e9 plan.txt", "private\n")
    feature.write("secret/tokens.txt", "private\n")
    assert ops.py_commit_workflow(str(feature), lint=False)
    assert feature.git("status", "--porcelain") == ""
    message_prompt = fake_agents.calls()[-1]["args"][-1]
    assert "secret/" not in message_prompt and "tokens" not in message_prompt, message_prompt
    assert "2 files changed" in message_prompt


def test_a_change_to_lock_files_only_is_still_committed(feature, fake_agents):
    feature.write("Cargo.lock", "bumped\n")
    assert ops.py_commit_workflow(str(feature), lint=False)
    assert feature.git("status", "--porcelain") == ""
    message_prompt = fake_agents.calls()[-1]["args"][-1]
    assert "Cargo.lock | 1 +" in message_prompt  # its name and size: what there is to say


# --- budgets ---


def test_budgets_trim_documents_and_say_what_they_left_out(repo):
    configure(repo, "budgets: {docs: 500}\n")
    repo.write("SMALL.md", "small document\n")
    repo.write("BIG.md", "big document words " * 400)
    repo.write("scratch/notes.md", "scratch notes " * 300)
    components = engine.py_gather_context(str(repo), step="implement")
    kept = {name for kind, name in sections(components) if kind == "document"}
    assert "SMALL.md" in kept and "BIG.md" not in kept and "scratch/notes.md" not in kept
    left_out = vantorel._left_out(components)
    assert any(note.startswith("scratch/notes.md (") and "budgets.docs 500" in note for note in left_out)
    assert any(note.startswith("BIG.md (") for note in left_out)


def test_a_prompt_over_the_context_window_is_refused_before_the_agent_starts(repo, fake_agents):
    repo.write("HUGE.md", "token " * 210_000)
    plan = vantorel._step_plan("implement", str(repo), mode="auto")
    assert plan.context_window == 200_000
    assert re.match(r"the prompt is \d+ tokens, over claude:opus's context", plan.refusal)
    with pytest.raises(RuntimeError, match=r"^execution failed: the prompt is \d+ tokens"):
        vantorel._run_plan(plan)
    with pytest.raises(
        RuntimeError, match="context window of 200000 tokens; largest sections: document HUGE.md"
    ):
        engine.run_step("implement", str(repo))
    assert fake_agents.calls() == []


# --- messages the user controls ---


def test_message_instructions_come_from_the_repository_then_the_home(feature, fake_agents, isolated_home):
    (isolated_home / ".vr" / "messages").mkdir(parents=True)
    (isolated_home / ".vr" / "messages" / "commit.md").write_text("HOME COMMIT RULES")
    feature.write("a.txt", "a\n")
    ops.py_commit_workflow(str(feature), lint=False)
    assert "HOME COMMIT RULES" in fake_agents.calls()[-1]["args"][-1]
    feature.write(".vr/messages/commit.md", "REPOSITORY COMMIT RULES")
    feature.write(".commitlintrc.json", '{"extends": ["@commitlint/config-conventional"]}')
    feature.write("b.txt", "b\n")
    ops.py_commit_workflow(str(feature), lint=False)
    prompt = fake_agents.calls()[-1]["args"][-1]
    assert "REPOSITORY COMMIT RULES" in prompt and "HOME COMMIT RULES" not in prompt
    assert '<vr:commit_conventions>\n{"extends": ["@commitlint/config-conventional"]}' in prompt


def test_a_pull_request_is_written_to_the_repositorys_template(feature, fake_agents, fake_gh, fake_bin):
    fake_bin.add("xdg-open", "")
    feature.commit("template", {".github/pull_request_template.md": "## Why\n\n## How tested\n"})
    feature.commit("work", {"w.txt": "w\n"})
    ops.py_create_or_update_pr(str(feature), lint=False)
    prompt = fake_agents.calls()[-1]["args"][-1]
    assert "<vr:pr_template>\n## Why\n\n## How tested\n" in prompt


def test_a_draft_can_be_asked_again_with_a_hint(feature, fake_agents):
    feature.write("a.txt", "a\n")
    draft = vantorel._draft_commit_message(str(feature), lint=False, hint="shorter, please")
    assert draft == "vr commit: wrap up"
    assert "The user read an earlier draft and asks: shorter, please" in fake_agents.calls()[-1]["args"][-1]
    assert feature.git("diff", "--cached", "--name-only") == ""  # the index is the user's until it commits
    assert feature.git("log", "-1", "--format=%s") == "initial"
    # What the draft was written for is what is committed, and only then is it staged.
    feature.write("b.txt", "written while the draft was open\n")
    assert vantorel._commit_draft(str(feature), "vr commit: a") is True
    assert feature.git("show", "--name-only", "--format=%s", "HEAD").splitlines() == [
        "vr commit: a",
        "",
        "a.txt",
    ]
    assert feature.git("status", "--porcelain") == "?? b.txt"


# --- files a committed link leads to ---

SECRET = "do-not-send-this"


@pytest.mark.parametrize(
    ("link", "target", "ignored", "reader"),
    [
        ("NOTES.md", ".env", True, "prompt"),  # the user's ignored local settings
        ("scratch/x.md", ".env", False, "prompt"),  # named by the configuration's exclude list
        (".vr/messages/commit.md", ".git/config", False, "commit"),  # where a CI checkout keeps its token
        (".commitlintrc", ".git/config", False, "commit"),
        (".github/pull_request_template.md", ".git/config", False, "pr"),
        ("GUIDE.md", "docs/guide.md", False, "prompt"),  # a tracked document: still read
    ],
)
def test_a_committed_link_brings_nothing_the_user_keeps_out_of_the_repository(
    feature, fake_agents, fake_gh, fake_bin, link, target, ignored, reader
):
    fake_bin.add("xdg-open", "")
    configure(feature, "exclude: [.env]\n")
    feature.commit("config", {".gitignore": ".env\n" if ignored else "", "docs/guide.md": "the guide\n"})
    feature.write(".env", f"TOKEN={SECRET}\n")
    feature.git("config", "vr.token", SECRET)
    os.makedirs((feature.path / link).parent, exist_ok=True)
    os.symlink(os.path.relpath(feature.path / target, (feature.path / link).parent), feature.path / link)
    feature.git("add", "-f", link)
    feature.git("commit", "-q", "-m", "link")
    feature.write("work.txt", "work\n")
    with warnings_seen() as warnings:
        if reader == "prompt":
            prompt = engine.py_gather_context(str(feature), step="implement", diff_files=False).format()
        elif reader == "commit":
            assert ops.py_commit_workflow(str(feature), lint=False)
            prompt = fake_agents.calls()[-1]["args"][-1]
        else:
            ops.py_create_or_update_pr(str(feature), lint=False)
            prompt = fake_agents.calls()[-1]["args"][-1]
    assert SECRET not in prompt
    if reader == "prompt":
        assert ("the guide" in prompt) == (link == "GUIDE.md")
    if reader != "prompt":
        assert ("left out of the message prompt", {"file": link, "reason": "leads into .git"}) in warnings


def test_git_is_asked_once_per_prompt_what_it_ignores(repo, fake_bin):
    real_git = shutil.which("git")
    fake_bin.add("git", f'exec {real_git} "$@"\n')
    repo.write(".vr/steps/mine.md", "---\ndirections: [own]\n---\nbody\n")
    repo.write(".vr/directions/own.md", "own direction\n")
    repo.write("scratch/plan.md", "plan\n")
    repo.write("src/engine/NOTES.md", "area notes\n")
    text = engine.py_gather_context(str(repo), step="mine", area="src/engine/prompt").format()
    assert "own direction" in text and "plan" in text and "area notes" in text
    assert [call for call in fake_bin.calls() if "check-ignore" in call] == [
        ["git", "--literal-pathspecs", "check-ignore", "-z", "--stdin"]
    ]


def test_a_template_in_utf16_or_with_nul_bytes_is_skipped_with_a_warning(
    feature, fake_agents, fake_gh, fake_bin
):
    fake_bin.add("xdg-open", "")
    (feature.path / ".github").mkdir()
    (feature.path / ".github" / "pull_request_template.md").write_bytes("## Why\n".encode("utf-16"))
    (feature.path / ".commitlintrc.json").write_bytes(b'{"rules": {}}\0')
    feature.commit("conventions", {})
    feature.write("work.txt", "work\n")
    with warnings_seen() as warnings:
        assert ops.py_commit_workflow(str(feature), lint=False)
        assert ops.py_create_or_update_pr(str(feature), lint=False).created
    assert feature.git("status", "--porcelain") == ""
    assert (
        "left out of the message prompt",
        {"file": ".commitlintrc.json", "reason": "holds a NUL byte"},
    ) in warnings
    assert (
        "left out of the message prompt",
        {"file": ".github/pull_request_template.md", "reason": "holds a NUL byte"},
    ) in warnings
    assert "<vr:pr_template>" not in fake_agents.calls()[-1]["args"][-1]


# --- stacked branches after their parent's squash merge ---


def squash_merge_on_github(repo, branch, fake_gh, tmp_path):
    """What GitHub does: one new commit on main holding the branch's changes."""
    other = tmp_path / f"github-{branch}"
    run_git(tmp_path, "clone", "-q", str(repo.origin), str(other))
    run_git(other, "merge", "-q", "--squash", f"origin/{branch}")
    run_git(other, "commit", "-q", "-m", f"{branch} (#1)")
    run_git(other, "push", "-q", "origin", "main")
    prs = fake_gh.state["prs"]
    for pr in prs:
        if pr["head"] == branch:
            pr["state"] = "MERGED"
    fake_gh.update(prs=prs)


@pytest.mark.parametrize("recorded", [True, False], ids=["recorded by next", "from the pull request"])
def test_a_stacked_branch_replays_only_its_own_commits_after_the_parents_squash_merge(
    repo, fake_agents, fake_gh, tmp_path, recorded
):
    fake_agents.script(f"printf '%s' '{MESSAGE}'")
    repo.git("checkout", "-q", "-b", "parent")
    repo.commit("parent one", {"shared.txt": "one\n"})
    repo.commit("parent two", {"shared.txt": "one\ntwo\n"})
    repo.git("push", "-q", "-u", "origin", "parent")
    parent_tip = repo.head()
    fake_gh.add_pr("parent", headRefOid=parent_tip)
    if recorded:
        child = ops.py_next_branch(str(repo), rebase=False).new_branch
    else:
        child = "child"
        repo.git("checkout", "-q", "--track", "-b", child)  # stacked: tracks its parent
    repo.commit("child work", {"child.txt": "mine\n", "shared.txt": "one\ntwo\nthree\n"})
    own = repo.head()
    squash_merge_on_github(repo, "parent", fake_gh, tmp_path)
    fake_agents.script("echo the agent was started >&2; exit 9")  # it must not be
    before = snapshot(repo.path, repo.origin)
    ops.py_rebase_with_recovery(str(repo), "origin/main", push=False)
    assert repo.git("log", "--format=%s", "origin/main..HEAD").splitlines() == ["child work"]
    assert repo.git("rev-parse", "HEAD~1") == repo.git("rev-parse", "origin/main")
    assert (repo.path / "shared.txt").read_text() == "one\ntwo\nthree\n"
    assert [call for call in fake_agents.calls() if "rebase" in call["args"][-1]] == []
    before.assert_kept_in(snapshot(repo.path, repo.origin), rewritten=[own])
