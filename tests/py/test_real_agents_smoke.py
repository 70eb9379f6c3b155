"""The real claude and codex, run headless against the scripted model server: proof that the
harness carries a tool call through the real program and back, and that what a program is
given reaches the model whole."""

from model_server import Text, ToolCall

# Over 128 KiB: larger than one argument may be (MAX_ARG_STRLEN), so it goes on stdin.
LONG_PROMPT = "Summarise this. " + "lorem ipsum dolor sit amet " * 6000 + "END-OF-PROMPT"


def user_texts(request):
    """Every text the user side sent, Anthropic messages or OpenAI input items alike."""
    body = request.body
    texts = []
    for message in body.get("messages") or body.get("input") or []:
        if message.get("role") != "user":
            continue
        content = message.get("content")
        blocks = [{"text": content}] if isinstance(content, str) else content or []
        texts += [block["text"] for block in blocks if "text" in block]
    return texts


def test_claude_writes_a_file_with_its_write_tool(real_claude, repo):
    target = repo.path / "hello.txt"
    real_claude.server.script(
        anthropic=[
            ToolCall("Write", {"file_path": str(target), "content": "hello\n"}),
            Text("Wrote hello.txt."),
        ]
    )

    result = real_claude.run(
        ["claude", "--print", "--permission-mode", "acceptEdits", "write hello.txt"], repo.path
    )

    assert result.returncode == 0, result.stderr
    assert target.read_text() == "hello\n"
    assert result.stdout == "Wrote hello.txt.\n"
    # The second request carries the tool's result back to the model.
    requests = real_claude.server.model_requests("anthropic")
    assert len(requests) == 2
    assert '"tool_result"' in requests[1].text


def test_codex_writes_a_file_with_its_shell_tool(real_codex, repo):
    real_codex.server.script(
        openai=[ToolCall("exec_command", {"cmd": "echo hello > hello.txt"}), Text("Wrote hello.txt.")]
    )

    result = real_codex.run(["codex", "exec", "--sandbox", "workspace-write", "write hello.txt"], repo.path)

    assert result.returncode == 0, result.stderr
    assert (repo.path / "hello.txt").read_text() == "hello\n"
    # stdout holds the last agent message only; the transcript goes to stderr.
    assert result.stdout == "Wrote hello.txt.\n"
    requests = real_codex.server.model_requests("openai")
    assert len(requests) == 2
    assert '"function_call_output"' in requests[1].text


def test_claude_gets_a_long_prompt_from_stdin_and_the_model_asked_for(real_claude, repo):
    real_claude.server.script(anthropic=[Text("Read it all.")])

    # No prompt argument: claude --print reads the prompt from stdin.
    result = real_claude.run(
        ["claude", "--print", "--model", "claude-scripted-1"], repo.path, input=LONG_PROMPT
    )

    assert result.returncode == 0, result.stderr
    assert result.stdout == "Read it all.\n"
    (request,) = real_claude.server.model_requests("anthropic")
    assert request.body["model"] == "claude-scripted-1"
    assert LONG_PROMPT in user_texts(request)


def test_codex_gets_a_long_prompt_from_stdin_and_the_model_asked_for(real_codex, repo):
    real_codex.server.script(openai=[Text("Read it all.")])

    # "-" reads the prompt from stdin; a prompt argument would get stdin appended to it.
    result = real_codex.run(
        ["codex", "exec", "-c", 'model="gpt-scripted-1"', "-"], repo.path, input=LONG_PROMPT
    )

    assert result.returncode == 0, result.stderr
    assert result.stdout == "Read it all.\n"
    (request,) = real_codex.server.model_requests("openai")
    assert request.body["model"] == "gpt-scripted-1"
    assert LONG_PROMPT in user_texts(request)


def test_claude_without_tools_writes_nothing(real_claude, repo):
    target = repo.path / "written.txt"
    real_claude.server.script(
        anthropic=[
            ToolCall("Write", {"file_path": str(target), "content": "x\n"}),
            ToolCall("Bash", {"command": "touch touched.txt", "description": "Create a file"}),
            Text("Nothing written."),
        ]
    )

    # --tools is variadic: "--" ends it, or the prompt would be read as a tool name.
    result = real_claude.run(
        ["claude", "--print", "--tools", "", "--strict-mcp-config", "--", "go"], repo.path
    )

    assert result.returncode == 0, result.stderr
    assert not target.exists() and not (repo.path / "touched.txt").exists()
    requests = real_claude.server.model_requests("anthropic")
    assert requests[0].body["tools"] == []
    assert "No such tool available: Write" in requests[-1].text


def test_codex_read_only_writes_nothing(real_codex, repo):
    patch = "*** Begin Patch\n*** Add File: patched.txt\n+x\n*** End Patch\n"
    real_codex.server.script(
        openai=[
            ToolCall("exec_command", {"cmd": "echo x > touched.txt"}),
            ToolCall("apply_patch", patch),
            Text("Nothing written."),
        ]
    )

    result = real_codex.run(["codex", "exec", "--sandbox", "read-only", "go"], repo.path)

    assert result.returncode == 0, result.stderr
    assert not (repo.path / "touched.txt").exists() and not (repo.path / "patched.txt").exists()
    last = real_codex.server.model_requests("openai")[-1].text
    assert "Read-only file system" in last
    assert "patch rejected: writing is blocked by read-only sandbox" in last
