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
from model_server import Drop, HttpError, Stall, Text, ToolCall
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


def tool_results(real):
    """What each tool call the model asked for gave back, in order, as the agent reported it
    in its next request (a refusal included)."""
    results = []
    for request in real.server.model_requests():
        if real.name == "claude":  # each request adds the results of the last turn
            for message in request.body["messages"][-1:]:
                for block in message["content"] if isinstance(message["content"], list) else []:
                    if block.get("type") == "tool_result":
                        content = block["content"]
                        results.append(content if isinstance(content, str) else json.dumps(content))
    if real.name == "codex":  # each request carries the whole conversation
        (*_, last) = real.server.model_requests()
        items = [item for item in last.body["input"] if item.get("type", "").endswith("call_output")]
        results = [json.dumps(item["output"]) for item in items]
    return results


def test_allow_lets_a_headless_step_run_the_tests_and_commit(agent, repo, monkeypatch):
    # The test suite the step asks for, with pytest found on PATH (codex's login shell sets
    # its own PATH: it runs any command in its sandbox anyway).
    monkeypatch.setenv("PATH", f"{os.environ['PATH']}{os.pathsep}{os.path.dirname(sys.executable)}")
    pytest = "pytest" if agent.name == "claude" else os.path.join(os.path.dirname(sys.executable), "pytest")
    repo.commit("tests", {"test_app.py": "def test_app():\n    assert True\n"})
    configure(repo, "allow: [pytest]\n")
    repo.commit("configure", {})
    trust_config(repo.path)
    commit = "git add -A && git commit -qm 'the model commits'"
    if agent.name == "claude":
        refused = "python3 -c \"open('made-by-python', 'w')\""
    else:  # codex runs any command in its sandbox, which keeps git's hooks and configuration
        refused = "touch .git/hooks/pre-commit; echo '[alias]' >> .git/config"
    script(
        agent,
        shell(agent, f"{pytest} -q -p no:cacheprovider"),
        write_file(agent, repo.path / "feature.txt", "feature\n"),
        shell(agent, commit),
        shell(agent, refused),
        Text("Tested and committed."),
    )
    run = vr("implement", "--model", agent.name, cwd=repo.path)
    assert run.returncode == 0, run.stderr
    results = tool_results(agent)
    assert "1 passed" in results[0], results
    assert repo.git("log", "-1", "--format=%s") == "the model commits"
    assert repo.git("status", "--porcelain") == ""
    assert not (repo.path / "made-by-python").exists()
    assert not (repo.path / ".git" / "hooks" / "pre-commit").exists()
    assert "[alias]" not in (repo.path / ".git" / "config").read_text()
    assert (
        "requires approval" in results[3] if agent.name == "claude" else "Read-only file system" in results[3]
    )
    label = (
        "edits files; runs pytest, git add, git commit"
        if agent.name == "claude"
        else "edits files; runs commands in its sandbox (no network, writes only in the repository; git may commit)"
    )
    assert f"vr: agent {agent.name} running ({label})" in run.stderr, run.stderr


def test_codex_commits_in_a_linked_worktree_whose_git_folder_is_elsewhere(real_codex, repo, tmp_path):
    real_codex.name = "codex"
    linked = tmp_path / "app.linked"
    repo.git("worktree", "add", "-q", "-b", "linked", str(linked))
    (linked / "feature.txt").write_text("feature\n")
    script(
        real_codex, shell(real_codex, "git add -A && git commit -qm 'from the worktree'"), Text("Committed.")
    )
    run = vr("implement", "--model", "codex", cwd=linked)
    assert run.returncode == 0, run.stderr
    assert repo.git("log", "-1", "--format=%s", "linked") == "from the worktree", (
        run.stdout,
        tool_results(real_codex),
    )


def test_without_allow_a_headless_claude_runs_no_test_suite(real_claude, repo):
    real_claude.name = "claude"
    script(real_claude, shell(real_claude, "pytest -q"), Text("Could not run the tests."))
    run = vr("implement", cwd=repo.path)
    assert run.returncode == 0, run.stderr
    assert "requires approval" in tool_results(real_claude)[0]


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


# --- the live view: calls that failed or were refused, retries, silence, --json ---


def test_a_failed_and_a_refused_command_show_as_such(agent, repo):
    # An edit-only run: the listing runs and fails; claude's make, which neither the
    # configuration nor the step allows, is refused (it asks for an approval nobody can give).
    # codex 0.169 mostly sends no event for a command its sandbox denied: vr cannot show what
    # it is not told (test_live has the events codex sends when it does).
    script(agent, shell(agent, "ls missing-dir"), shell(agent, "make check"), Text("Tried."))
    run = vr("implement", "--auto", "--model", agent.name, cwd=repo.path)
    assert run.returncode == 0, run.stderr
    call = "Bash:" if agent.name == "claude" else "run:"
    failed = "exit code 2: ls: cannot access 'missing-dir': No such file or directory"
    assert f"! failed {call} ls missing-dir ({failed})\n" in run.stderr
    if agent.name == "claude":
        assert "! refused Bash: make check (This command requires approval)\n" in run.stderr
        assert run.stderr.endswith(
            "vr: claude was refused `make check`: allow it with `allow: [make check]` in .vr/config.yaml\n"
        ), run.stderr


def test_each_retry_of_a_failed_model_request_shows_as_it_happens(agent, repo, monkeypatch):
    if agent.name == "claude":
        monkeypatch.setenv("CLAUDE_CODE_MAX_RETRIES", "2")
        failures = [
            HttpError.anthropic(429, "rate_limit_error", "slow down"),
            HttpError.anthropic(500, "api_error", "boom"),
        ]
        retries = [
            r"! model request failed \(429 rate_limit\); retry 1 of 2 in \d+\.\d s\n",
            r"! model request failed \(500 server_error\); retry 2 of 2 in \d+\.\d s\n",
        ]
    else:
        # codex retries a failed request without a word; a stream that breaks off it reports.
        config = agent.codex_home / "config.toml"
        config.write_text(config.read_text().replace("stream_max_retries = 0", "stream_max_retries = 2"))
        failures = [Drop(), Drop()]
        retries = [r"! Reconnecting\.\.\. 1/2 .*\n", r"! Reconnecting\.\.\. 2/2 .*\n"]
    script(agent, *failures, Text("Answered at last."))
    run = vr("implement", "--auto", "--model", agent.name, cwd=repo.path)
    assert (run.returncode, run.stdout) == (0, "Answered at last.\n"), run.stderr
    assert re.search("".join(retries), run.stderr), run.stderr


def test_an_agent_whose_model_hangs_is_ended_after_agent_idle_timeout(agent, repo):
    configure(repo, f"agent_model: {agent.name}\nagent_idle_timeout: 3\n")
    repo.commit("configure", {})
    repo.write("feature.txt", "feature\n")
    ended = f"{agent.name} sent nothing for 3 s; ended it (agent_idle_timeout)\n"
    # A step's live run, and a workflow's agent (the commit message writer).
    for command, said in (
        (["implement", "--auto"], "vr: execution failed: "),
        (["ops", "commit", "--no-lint"], ""),
    ):
        script(agent, Stall(120))
        started = time.monotonic()
        run = vr(*command, cwd=repo.path)
        assert run.returncode == 1, run.stderr
        assert run.stderr.endswith(said + ended), run.stderr
        assert time.monotonic() - started < 60
    assert repo.git("status", "--porcelain") == "?? feature.txt"  # nothing committed


def test_json_gives_the_numbers_of_the_summary_and_keeps_the_prompt_out(agent, repo):
    script(agent, write_file(agent, repo.path / "notes.txt", "notes\n"), Text("Wrote notes.txt."))
    run = vr("implement", "--auto", "--json", "--model", agent.name, cwd=repo.path)
    assert run.returncode == 0, run.stderr
    result = json.loads(run.stdout)
    assert result["stdout"] == "Wrote notes.txt."
    assert result["input_tokens"] > 0 and result["output_tokens"] > 0
    if agent.name == "claude":
        assert result["turns"] == 2 and result["cost_usd"] > 0
    else:
        assert result["turns"] is None and result["cost_usd"] is None  # codex reports neither
    assert "<vr:" not in result["stderr"]  # codex echoes the whole prompt there unless streaming
    assert (result["refused"], result["error"]) == ([], None)


def test_codex_commands_show_as_the_model_wrote_them(real_codex, repo):
    real_codex.name = "codex"
    script(
        real_codex,
        ToolCall("exec_command", {"cmd": "ls", "login": False}),  # /bin/bash -c 'ls'
        ToolCall("exec_command", {"cmd": "cat > notes.txt <<'EOF'\nline one\nline two\nEOF", "login": False}),
        ToolCall("exec_command", {"cmd": 'echo "it\'s" $HOME', "shell": "/bin/sh"}),
        Text("Done."),
    )
    run = vr("implement", "--auto", "--model", "codex", cwd=repo.path)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [
        "→ run: ls",
        "→ run: cat > notes.txt <<'EOF' …",
        '→ run: echo "it\'s" $HOME',
        "Done.",
    ]
    assert (repo.path / "notes.txt").read_text() == "line one\nline two\n"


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


def test_doctor_says_whether_the_agent_is_logged_in(agent, repo, monkeypatch):
    configure(repo, f"agent_model: {agent.name}\n")

    def login_check():
        run = vr("doctor", "--json", cwd=repo.path, timeout=60)
        return next(check for check in json.loads(run.stdout)["checks"] if check["name"] == "agent login")

    # With the scripted server's key, as a user logged in with an API key.
    check = login_check()
    assert check["status"] == "ok", check
    assert check["detail"] == (
        "claude is logged in (ANTHROPIC_API_KEY)"
        if agent.name == "claude"
        else "codex: auth is provided by the active model provider"
    )
    # Without it, the first run would fail at once.
    monkeypatch.delenv("ANTHROPIC_API_KEY")
    monkeypatch.delenv("SCRIPTED_MODEL_API_KEY")
    check = login_check()
    assert check["status"] == "missing", check
    assert check["detail"].startswith(f"{agent.name} is not logged in: the first run would fail at once"), (
        check
    )
    assert check["fix"].startswith("run: claude auth login" if agent.name == "claude" else "run: codex login")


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
