"""vr and the module with the real claude and codex, answered by the scripted model server:
the edits a model asks for, the permissions each run gets, the commit message an agent
writes, a real rebase conflict resolved by tool calls, long prompts, model names, failures
said in the program's own words, and no agent outliving its caller."""

import json
import os
import re
import signal
import subprocess
import sys
import time

import pytest
import vantorel
from model_server import HttpError, Text, ToolCall
from processes import alive, read_pid
from repos import run_git, trust_config
from vr_cli import VR, final_screen, on_a_terminal

engine, ops = vantorel.engine, vantorel.ops

AGENTS = ["claude", "codex"]
LONG_PROMPT = "Summarise this. " + "lorem ipsum dolor sit amet " * 6000 + "END-OF-PROMPT"


@pytest.fixture(params=AGENTS)
def agent(request):
    """The real program named by the parameter, its environment prepared."""
    real = request.getfixturevalue(f"real_{request.param}")
    real.name = request.param
    return real


def script(real, *turns):
    real.server.script(**{("anthropic" if real.name == "claude" else "openai"): list(turns)})


def write_file(real, path, text):
    """A tool call that edits a file: claude's Write, codex's apply_patch."""
    if real.name == "claude":
        return ToolCall("Write", {"file_path": str(path), "content": text})
    lines = "".join(f"+{line}\n" for line in text.splitlines())
    return ToolCall("apply_patch", f"*** Begin Patch\n*** Add File: {path}\n{lines}*** End Patch\n")


def shell(real, command):
    """A tool call that runs a shell command: claude's Bash, codex's exec_command."""
    if real.name == "claude":
        return ToolCall("Bash", {"command": command, "description": "run it"})
    return ToolCall("exec_command", {"cmd": command})


def launch(*args, cwd, **options):
    """py_launch_agent in a Python child: the module holds the interpreter lock for the whole
    call, so the model server's threads could not answer from this process meanwhile."""
    code = (
        "import json, sys, vantorel\n"
        "args, options = json.load(sys.stdin)\n"
        "result = vantorel.engine.py_launch_agent(*args, **options)\n"
        "print(json.dumps([result.exit_code, result.stdout, result.stderr]))\n"
    )
    request = json.dumps([list(args), {**options, "cwd": str(cwd)}])
    child = subprocess.run(
        [sys.executable, "-c", code], input=request, capture_output=True, text=True, timeout=120
    )
    if child.returncode != 0:
        raise RuntimeError(child.stderr.strip().splitlines()[-1])
    return json.loads(child.stdout.splitlines()[-1])


def vr(*args, cwd, timeout=120):
    return subprocess.run(
        [str(VR), *map(str, args)],
        cwd=cwd,
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        timeout=timeout,
    )


def configure(repo, text):
    """The repository's configuration, trusted."""
    (repo.path / ".vr").mkdir(exist_ok=True)
    (repo.path / ".vr" / "config.yaml").write_text(text)
    trust_config(repo.path)


# --- steps: the edit the model asks for ---


def test_a_headless_step_makes_the_edit_the_model_asks_for(agent, repo):
    script(agent, write_file(agent, repo.path / "notes.txt", "from the model\n"), Text("Wrote notes.txt."))
    run = vr("implement", "--auto", "--model", agent.name, cwd=repo.path)
    assert run.returncode == 0, run.stderr
    assert (repo.path / "notes.txt").read_text() == "from the model\n"
    # Shown as it went: the edit on one line, the model's words, then a summary.
    edit = "→ Write notes.txt" if agent.name == "claude" else "→ edit notes.txt"
    assert run.stdout == f"{edit}\nWrote notes.txt.\n"
    assert re.search(r"\nvr: implement finished: .*[\d,]+ tokens in, \d+ out\n$", run.stderr), run.stderr
    assert "Reading additional input" not in run.stderr  # codex's note on its stdin


def test_a_headless_step_on_a_terminal_shows_its_work_above_the_live_line(agent, repo):
    script(agent, shell(agent, "echo hello > greeting.txt"), Text("Said hello."))
    configure(repo, "yolo: true\n")  # runs commands
    run = on_a_terminal(
        "implement", "--model", agent.name, cwd=repo.path, columns=100, until=lambda s: "finished:" in s
    )
    assert run.code == 0, run
    lines = final_screen(run.out)
    ran = (
        "→ Bash: echo hello > greeting.txt" if agent.name == "claude" else "→ run: echo hello > greeting.txt"
    )
    assert lines[:2] == [ran, "Said hello."], lines
    assert lines[-1].startswith("vr: implement finished: "), lines


def test_a_streaming_run_shows_events_and_ignores_an_open_stdin(agent, repo, tmp_path):
    # The caller's stdin is a pipe nobody closes, as in a script or CI.
    script(agent, write_file(agent, repo.path / "streamed.txt", "streamed\n"), Text("Done streaming."))
    child = subprocess.Popen(
        [sys.executable, "-c", f"import vantorel; vantorel.engine.py_launch_agent({agent.name!r}, 'go', "
         f"stream=True, cwd={str(repo.path)!r})"],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )  # fmt: skip
    try:
        out, err = child.communicate(timeout=90)  # would hang for ever on the open pipe
    finally:
        child.kill()
    assert child.returncode == 0, err
    assert (repo.path / "streamed.txt").read_text() == "streamed\n"
    events = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
    assert events, out
    assert "Done streaming." in out


def test_a_model_variant_reaches_the_request(agent, repo):
    variant = "claude-scripted-7" if agent.name == "claude" else "gpt-scripted-7"
    code, _, err = launch(f"{agent.name}:{variant}", "hello", cwd=repo.path)
    assert code == 0, err
    models = {request.body["model"] for request in agent.server.model_requests()}
    assert models == {variant}


def test_a_prompt_over_128_kib_reaches_the_model_whole(agent, repo):
    code, _, err = launch(agent.name, LONG_PROMPT, cwd=repo.path)
    assert code == 0, err
    (request,) = agent.server.model_requests()
    assert LONG_PROMPT in request.text


# --- permissions follow yolo ---


def test_a_headless_run_edits_files_but_runs_no_other_command(agent, repo, tmp_path):
    outside = tmp_path / "outside-made"
    command = (
        f"python3 -c \"open('{repo.path / 'shell-made'}', 'w')\""
        if agent.name == "claude"
        else f"touch {outside}"
    )
    script(agent, write_file(agent, repo.path / "edited.txt", "edit\n"), shell(agent, command), Text("done"))
    code, _, err = launch(agent.name, "edit and run", cwd=repo.path)
    assert code == 0, err
    assert (repo.path / "edited.txt").read_text() == "edit\n"
    assert not (repo.path / "shell-made").exists()
    assert not outside.exists()
    # With yolo, the same command runs.
    script(agent, shell(agent, f"touch {outside}"), Text("done"))
    code, _, err = launch(agent.name, "run it", skip_permissions=True, cwd=repo.path)
    assert code == 0, err
    assert outside.exists()


def test_an_untrusted_repository_file_cannot_let_claude_skip_its_prompts(real_claude, repo, tmp_path):
    real_claude.name = "claude"
    outside = tmp_path / "outside-made"
    (repo.path / ".vr").mkdir()
    (repo.path / ".vr" / "config.yaml").write_text("yolo: true\n")
    for trusted in (False, True):
        if trusted:
            assert vr("trust", "--yes", cwd=repo.path).returncode == 0
        script(real_claude, shell(real_claude, f"touch {outside}"), Text("done"))
        run = vr("implement", "--auto", cwd=repo.path)
        assert run.returncode == 0, run.stderr
        assert outside.exists() == trusted, run.stderr
        assert ("take effect only once you trust this file" in run.stderr) == (not trusted), run.stderr


def test_an_agent_writing_a_commit_message_can_write_nothing(agent, repo):
    configure(repo, f"agent_model: {agent.name}\nyolo: true\n")
    repo.commit("configure", {})
    repo.write("feature.txt", "feature\n")
    message = json.dumps({"title": "add the feature", "body": "written by the model"})
    script(
        agent,
        write_file(agent, repo.path / "sneaky.txt", "should not exist\n"),
        shell(agent, f"echo pwned > {repo.path / 'sneaky-shell.txt'}"),
        Text(message),
    )
    run = vr("ops", "commit", "--no-lint", cwd=repo.path)
    assert run.returncode == 0, run.stderr
    assert repo.git("log", "-1", "--format=%B") == "vr commit: add the feature\n\nwritten by the model"
    assert not (repo.path / "sneaky.txt").exists()
    assert not (repo.path / "sneaky-shell.txt").exists()
    assert repo.git("status", "--porcelain") == ""


# --- rebase recovery with a real agent ---


def test_vr_ops_rebase_recovers_from_a_real_conflict(agent, repo, tmp_path):
    configure(repo, f"agent_model: {agent.name}\n")
    repo.commit("base", {"a.txt": "base\n"})
    repo.git("push", "-q", "origin", "main")
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("ours", {"a.txt": "ours\n"})
    other = tmp_path / "other"
    run_git(tmp_path, "clone", "-q", str(repo.origin), str(other))
    (other / "a.txt").write_text("theirs\n")
    run_git(other, "commit", "-qam", "theirs")
    run_git(other, "push", "-q", "origin", "main")
    target = repo.path / "a.txt"
    if agent.name == "claude":
        resolve = ToolCall("Write", {"file_path": str(target), "content": "ours and theirs\n"})
    else:
        resolve = shell(agent, f"printf 'ours and theirs\\n' > {target}")
    script(agent, resolve, Text("Resolved a.txt."))
    run = vr("ops", "rebase", "--no-push", cwd=repo.path)
    assert run.returncode == 0, run.stderr
    assert target.read_text() == "ours and theirs\n"
    assert repo.git("log", "--format=%s", "-3").splitlines() == ["ours", "theirs", "base"]
    assert not (repo.path / ".git" / "rebase-merge").exists()
    (first_request, *_) = agent.server.model_requests()
    assert "Conflicts:\\na.txt" in first_request.text  # the task, JSON-escaped


# --- failures in the program's own words ---


@pytest.mark.parametrize(
    ("failure", "hint"),
    [("unknown model", "the model is unknown to"), ("failed login", "could not log in")],
)
def test_a_failed_run_says_why(agent, repo, failure, hint):
    if agent.name == "claude":
        error = (
            HttpError.anthropic(404, "not_found_error", "model: claude-nope-1")
            if failure == "unknown model"
            else HttpError.anthropic(401, "authentication_error", "invalid x-api-key")
        )
    else:
        error = (
            HttpError.openai(
                404, "model_not_found", "The model `gpt-nope` does not exist or you do not have access to it."
            )
            if failure == "unknown model"
            else HttpError.openai(401, "invalid_api_key", "Incorrect API key provided: sk-test.")
        )
    script(agent, error, error)
    run = vr("implement", "--auto", "--model", agent.name, cwd=repo.path)
    assert run.returncode != 0
    said = run.stderr[run.stderr.rindex(f"vr: {agent.name} exited with status {run.returncode}: ") :]
    assert hint in said, run.stderr
    assert "<vr:" not in said  # the reason, not the transcript of the prompt


# --- claude as root ---


def test_claude_refuses_yolo_as_root_before_it_starts(real_claude, repo, monkeypatch):
    if os.geteuid() != 0:
        pytest.skip("needs root")
    monkeypatch.delenv("IS_SANDBOX")
    with pytest.raises(RuntimeError, match="set IS_SANDBOX=1 if this machine is a container or sandbox"):
        launch("claude", "go", skip_permissions=True, cwd=repo.path)
    assert real_claude.server.model_requests() == []
    configure(repo, "yolo: true\n")
    doctor = vr("doctor", "--json", cwd=repo.path)
    checks = {check["name"]: check for check in json.loads(doctor.stdout)["checks"]}
    assert checks["claude as root"]["status"] == "missing"
    assert "IS_SANDBOX=1" in checks["claude as root"]["fix"]


# --- doctor ---


def test_doctor_shows_each_agents_version_and_its_switches(real_claude, real_codex, repo, fake_bin):
    doctor = vr("doctor", "--json", cwd=repo.path)
    checks = {check["name"]: check for check in json.loads(doctor.stdout)["checks"]}
    assert checks["claude"]["status"] == "ok", checks["claude"]
    assert checks["claude"]["detail"].startswith("2.1.348 (Claude Code)")
    assert checks["codex"]["status"] == "ok", checks["codex"]
    assert checks["codex"]["detail"].startswith("codex-cli 0.169.0")
    # A codex that no longer takes a switch vr passes is named, with the fix.
    fake_bin.add(
        "codex", 'case "$1" in --version) echo "codex-cli 9.0.0";; *) echo "Usage: codex exec --json";; esac'
    )
    checks = {
        check["name"]: check for check in json.loads(vr("doctor", "--json", cwd=repo.path).stdout)["checks"]
    }
    assert checks["codex"]["status"] == "warning"
    assert "codex-cli 9.0.0 does not take -c, -C, --sandbox, --disable" in checks["codex"]["detail"]
    assert "update codex" in checks["codex"]["fix"]


# --- no agent outlives its caller ---

SLOW_TOOL = "python3 -c \"import os, time; open('{pid}', 'w').write(str(os.getpid())); time.sleep(120)\""


def parent_of(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return int(stat.read().rsplit(")", 1)[1].split()[1])


@pytest.mark.parametrize(
    "ending",
    [signal.SIGINT, signal.SIGTERM, signal.SIGKILL],
    ids=["ctrl-c", "sigterm-default-handler", "sigkill"],
)
def test_no_agent_outlives_its_caller(agent, repo, tmp_path, ending):
    # A caller that cannot act any more (killed, or ended by the default SIGTERM handler)
    # leaves it to the parent-death signal: claude then ends its tools itself, codex run
    # without a sandbox does not (its tools run in a session of their own).
    tools_end_too = ending == signal.SIGINT or agent.name == "claude"
    pid_file = tmp_path / "tool.pid"
    script(agent, shell(agent, SLOW_TOOL.format(pid=pid_file)), Text("never reached"))
    caller = subprocess.Popen(
        [sys.executable, "-c", "import vantorel\ntry:\n"
         f"    vantorel.engine.py_launch_agent({agent.name!r}, 'go', skip_permissions=True, cwd={str(repo.path)!r})\n"
         "except KeyboardInterrupt:\n    pass\n"],
        stdin=subprocess.DEVNULL,
        start_new_session=True,
    )  # fmt: skip
    try:
        tool = read_pid(pid_file, timeout=60)
        program = tool
        while parent_of(program) != caller.pid:  # the agent: the caller's child
            program = parent_of(program)
        caller.send_signal(ending)
        caller.wait(timeout=30)
        deadline = time.monotonic() + 15
        while (alive(program) or alive(tool)) and time.monotonic() < deadline:
            time.sleep(0.1)
        assert not alive(program), f"{agent.name} outlived its caller"
        assert not alive(tool) or not tools_end_too, "the tool it ran outlived its caller"
    finally:
        if caller.poll() is None:
            caller.kill()
        if pid_file.exists() and alive(int(pid_file.read_text())):
            os.kill(int(pid_file.read_text()), signal.SIGKILL)


# --- the review loop with a real agent ---


def test_iterate_answers_a_review_and_vr_ops_pr_posts_the_replies(real_claude, repo, fake_gh):
    real_claude.name = "claude"
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature work", {"feature.txt": "old name\n"})
    reviewed_at = repo.git("rev-parse", "HEAD").strip()
    fake_gh.add_pr("feature")
    comment = {
        "author": {"login": "alice"},
        "authorAssociation": "OWNER",
        "body": "Call it the new name.",
        "isMinimized": False,
        "diffHunk": "@@ -0,0 +1 @@\n+old name",
        "originalCommit": {"oid": reviewed_at},
    }
    thread = {"id": "PRRT_name", "isResolved": False, "isOutdated": False, "path": "feature.txt", "line": 1,
              "originalLine": 1, "comments": {"nodes": [comment]}}  # fmt: skip
    fake_gh.update(reviews={"1": {"threads": [thread], "reviews": []}})
    (listed,) = json.loads(vr("ops", "threads", "--json", cwd=repo.path).stdout)["threads"]
    replies = [{"thread": listed["id"], "status": "fixed", "note": "renamed it"}]
    message = json.dumps({"title": "rename", "body": "as the review asked"})
    script(
        real_claude,
        write_file(real_claude, repo.path / "feature.txt", "new name\n"),
        write_file(real_claude, repo.path / "scratch" / "review-replies.json", json.dumps(replies)),
        Text("Answered the review."),
        Text(message),  # the commit message
        Text(message),  # the pull request's title and body
    )

    run = vr("iterate", "--auto", "--model", "claude", cwd=repo.path)
    assert run.returncode == 0, run.stderr
    (first, *_) = real_claude.server.model_requests()
    assert f'id=\\"{listed["id"]}\\"' in first.text and "Call it the new name." in first.text
    assert (repo.path / "feature.txt").read_text() == "new name\n"

    run = vr("ops", "pr", "--no-lint", "--reply", cwd=repo.path)
    assert run.returncode == 0, run.stderr
    fixed = repo.git("log", "-1", "--format=%h", "--", "feature.txt").strip()
    assert fake_gh.state["mutations"] == [
        {"reply": "PRRT_name", "body": f"Fixed in {fixed}: renamed it"},
        {"resolve": "PRRT_name"},
    ]
    assert not (repo.path / "scratch" / "review-replies.json").exists()
