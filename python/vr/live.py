"""The live view of a headless agent: what it does as it does it, read from its JSON event
stream (claude --output-format stream-json, codex exec --json, gemini --output-format
stream-json): its text, each tool call on one line (the file it edits, the command it
runs), each call that failed or was refused, each retry of a failed model request, and a
summary at the end with the cost or the tokens the program reports and the commands it was
refused.

The core hands the stream over in pieces as it arrives (agent.output events, vr.events);
this module joins them into lines, reads each line into things to show and shows them.
"""

from __future__ import annotations

import json
import os
import re
import shlex
import shutil
import sys
from dataclasses import dataclass, field
from typing import Any, TextIO


@dataclass
class Shown:
    # "text" (the agent's words), "tool" (a call, one line), "note" (a call that failed or was
    # refused, a retry: one line), "error"
    kind: str
    text: str


@dataclass
class RunSummary:
    turns: int | None = None
    cost_usd: float | None = None
    input_tokens: int | None = None
    output_tokens: int | None = None
    final_text: str = ""
    error: str = ""
    refused: list[str] = field(default_factory=list)  # commands refused, each once, in order
    plain: str = ""  # what the program printed that is no event (its words, when it sends none)

    def refuse(self, command: str) -> None:
        if command and command not in self.refused:
            self.refused.append(command)

    def describe(self) -> str:
        parts = []
        if self.turns:
            parts.append(f"{self.turns} turn{'s' if self.turns != 1 else ''}")
        if self.cost_usd is not None:
            parts.append(f"${self.cost_usd:.4f}")
        if self.input_tokens is not None or self.output_tokens is not None:
            parts.append(f"{self.input_tokens or 0:,} tokens in, {self.output_tokens or 0:,} out")
        return " · ".join(parts)


def relative(path: str, root: str) -> str:
    try:
        shown = os.path.relpath(path, root)
    except ValueError:
        return path
    return path if shown.startswith("..") else shown


def one_line(text: str, limit: int = 160) -> str:
    """The first line of `text`, "…" after it when more follows or it is over `limit`."""
    lines = text.strip().splitlines()
    first = lines[0].rstrip() if lines else ""
    if len(first) > limit:
        return first[: limit - 1] + "…"
    return f"{first} …" if len(lines) > 1 else first


def first_line(text: str) -> str:
    lines = text.strip().splitlines()
    return lines[0].rstrip() if lines else ""


def failure_reason(output: str, exit_code: Any = None) -> str:
    """Why a call failed, in a few words: its exit code and the last line it printed
    (pytest's tally, git's "fatal: ..."), or the first line of the program's message."""
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    said = re.fullmatch(r"Exit code (-?\d+)", lines[0]) if lines else None
    if said:  # claude's "Exit code 3", then what the command printed
        exit_code, lines = said[1], lines[1:]
    elif exit_code is None:
        return lines[0] if lines else ""
    return f"exit code {exit_code}" + (f": {lines[-1]}" if lines else "")


def describe_tool(name: str, arguments: dict[str, Any], root: str) -> str:
    """A tool call on one line: what it edits, runs or reads."""
    path = arguments.get("file_path") or arguments.get("path") or arguments.get("notebook_path")
    if isinstance(path, str):
        return f"{name} {relative(path, root)}"
    command = arguments.get("command") or arguments.get("cmd")
    if isinstance(command, list):
        command = " ".join(str(part) for part in command)
    if isinstance(command, str):
        return f"{name}: {one_line(command)}"
    for value in arguments.values():
        if isinstance(value, str) and value.strip():
            return f"{name} {one_line(value, 80)}"
    return name


SHELLS = {"bash", "sh", "zsh", "dash", "ksh", "fish"}


def shell_command(command: str) -> str:
    """codex shows a command as the shell it ran it with, quoted (/bin/bash -lc 'ls src',
    /bin/bash -c "cat <<'EOF' ..."): the command as the model wrote it."""
    try:
        words = shlex.split(command)
    except ValueError:
        return command
    if len(words) == 3 and os.path.basename(words[0]) in SHELLS and re.fullmatch(r"-[a-z]*c", words[1]):
        return words[2]
    return command


# What a command says when codex's sandbox kept it from writing (a read-only .git, a path
# outside the workspace) or from the network.
SANDBOX_DENIALS = ("Read-only file system", "Operation not permitted")


def retry_note(event: dict[str, Any]) -> str:
    """claude's api_retry event: "model request failed (429 rate_limit); retry 1 of 10 in 0.5 s"."""
    why = " ".join(str(part) for part in (event.get("error_status"), event.get("error")) if part)
    wait = (event.get("retry_delay_ms") or 0) / 1000
    return (
        f"model request failed ({why or 'no answer'}); "
        f"retry {event.get('attempt', '?')} of {event.get('max_retries', '?')} in {wait:.1f} s"
    )


class EventReader:
    """Reads one agent's JSON event lines into things to show and a summary."""

    def __init__(self, program: str, root: str) -> None:
        self.program = program
        self.root = root
        self.summary = RunSummary()
        self.pieces = LineAssembler()  # a message in pieces, back into lines
        self.in_message = False
        self.calls: dict[str, tuple[str, str]] = {}  # claude's tool use id: (call shown, its command)
        self.refused_calls: set[str] = set()  # claude's tool use ids refused

    def read(self, line: str) -> list[Shown]:
        try:
            event = json.loads(line)
        except ValueError:
            self.summary.plain += line + "\n"
            return [Shown("text", line)] if line.strip() else []
        if not isinstance(event, dict):
            return []
        reader = {"claude": self._claude, "codex": self._codex, "gemini": self._gemini}.get(self.program)
        return reader(event) if reader else []

    def _claude(self, event: dict[str, Any]) -> list[Shown]:
        kind = event.get("type")
        if kind == "assistant":
            shown = []
            for block in (event.get("message") or {}).get("content") or []:
                if block.get("type") == "text" and block.get("text", "").strip():
                    shown.append(Shown("text", block["text"]))
                    self.summary.final_text = block["text"]
                elif block.get("type") == "tool_use":
                    arguments = block.get("input") or {}
                    call = describe_tool(block.get("name", "?"), arguments, self.root)
                    command = arguments.get("command") if block.get("name") == "Bash" else None
                    self.calls[str(block.get("id"))] = (call, command if isinstance(command, str) else "")
                    shown.append(Shown("tool", call))
            return shown
        if kind == "user":
            return self._claude_results(event)
        if kind == "system" and event.get("subtype") == "permission_denied":
            identifier = str(event.get("tool_use_id"))
            call, command = self.calls.get(identifier, (event.get("tool_name", "a tool"), ""))
            self.refused_calls.add(identifier)
            self.summary.refuse(first_line(command))
            return [Shown("note", f"refused {call} ({one_line(event.get('message', ''))})")]
        if kind == "system" and event.get("subtype") == "api_retry":
            return [Shown("note", retry_note(event))]
        if kind == "result":
            usage = event.get("usage") or {}
            self.summary.turns = event.get("num_turns")
            self.summary.cost_usd = event.get("total_cost_usd")
            self.summary.input_tokens = usage.get("input_tokens")
            self.summary.output_tokens = usage.get("output_tokens")
            if event.get("is_error"):
                self.summary.error = str(event.get("result") or event.get("subtype") or "failed")
            elif isinstance(event.get("result"), str):
                self.summary.final_text = event["result"]
        return []

    def _claude_results(self, event: dict[str, Any]) -> list[Shown]:
        """The calls that failed, among the results claude sends the model (those refused
        were said when they were)."""
        shown = []
        for block in (event.get("message") or {}).get("content") or []:
            if not isinstance(block, dict) or block.get("type") != "tool_result" or not block.get("is_error"):
                continue
            identifier = str(block.get("tool_use_id"))
            if identifier in self.refused_calls:
                continue
            content = block.get("content")
            if isinstance(content, list):
                content = "\n".join(str(part.get("text", "")) for part in content if isinstance(part, dict))
            call = self.calls.get(identifier, ("a call", ""))[0]
            shown.append(Shown("note", f"failed {call} ({failure_reason(str(content or ''))})"))
        return shown

    def _codex(self, event: dict[str, Any]) -> list[Shown]:
        kind = event.get("type")
        item = event.get("item") or {}
        item_type = item.get("type")
        if kind == "item.completed" and item_type == "agent_message":
            self.summary.final_text = item.get("text", "")
            return [Shown("text", item.get("text", ""))]
        if item_type == "command_execution":
            command = shell_command(item.get("command", ""))
            if kind == "item.started":
                return [Shown("tool", f"run: {one_line(command)}")]
            if kind == "item.completed":
                return self._codex_command_ended(command, item)
        if kind == "item.completed" and item_type == "file_change":
            changes = item.get("changes") or []
            paths = ", ".join(relative(change.get("path", "?"), self.root) for change in changes)
            return [Shown("tool", f"edit {paths}")]
        if kind == "item.completed" and item_type == "error":
            return [Shown("note", one_line(item.get("message", "")))]
        if kind == "turn.completed":
            usage = event.get("usage") or {}
            self.summary.input_tokens = usage.get("input_tokens")
            self.summary.output_tokens = usage.get("output_tokens")
        if kind in ("error", "turn.failed"):
            message = str(event.get("message") or (event.get("error") or {}).get("message") or "failed")
            if message.startswith("Reconnecting"):  # a retry of a failed model request, not a failure
                return [Shown("note", one_line(message))]
            self.summary.error = message
            return [Shown("error", one_line(message))]
        return []

    def _codex_command_ended(self, command: str, item: dict[str, Any]) -> list[Shown]:
        """A command that failed, or that the sandbox or the approval policy refused."""
        status, exit_code = item.get("status"), item.get("exit_code")
        output = str(item.get("aggregated_output") or "")
        call = f"run: {one_line(command)}"
        if status == "declined":
            self.summary.refuse(first_line(command))
            return [Shown("note", f"refused {call}")]
        if status != "failed" and exit_code in (None, 0):
            return []
        if any(denial in output for denial in SANDBOX_DENIALS):
            self.summary.refuse(first_line(command))
            return [Shown("note", f"refused {call} (sandbox: {failure_reason(output, exit_code)})")]
        return [Shown("note", f"failed {call} ({failure_reason(output, exit_code)})")]

    def _gemini(self, event: dict[str, Any]) -> list[Shown]:
        kind = event.get("type")
        if kind == "message" and event.get("role") == "assistant":
            text = str(event.get("content", ""))
            if not event.get("delta"):
                self.summary.final_text = text
                return [*self.rest(), Shown("text", text)] if text.strip() else self.rest()
            # A message in pieces: shown a line at a time, as each line is whole.
            if not self.in_message:
                self.summary.final_text, self.in_message = "", True
            self.summary.final_text += text
            return [Shown("text", line) for line in self.pieces.feed(text)]
        shown = self.rest()
        if kind == "tool_use":
            call = describe_tool(event.get("tool_name", "?"), event.get("parameters") or {}, self.root)
            self.calls[str(event.get("tool_id"))] = (call, "")
            return [*shown, Shown("tool", call)]
        if kind == "tool_result" and event.get("status") == "error":
            call = self.calls.get(str(event.get("tool_id")), ("a call", ""))[0]
            error = event.get("error")
            reason = (
                error.get("message", "")
                if isinstance(error, dict)
                else str(error or event.get("output") or "")
            )
            return [*shown, Shown("note", f"failed {call} ({one_line(reason)})")]
        if kind == "error":
            self.summary.error = str(event.get("message", "failed"))
            return [*shown, Shown("error", one_line(self.summary.error))]
        if kind == "result":
            stats = event.get("stats") or {}
            self.summary.input_tokens = stats.get("input_tokens")
            self.summary.output_tokens = stats.get("output_tokens")
        return shown

    def rest(self) -> list[Shown]:
        """The last line of a message in pieces, once nothing more of it comes."""
        self.in_message = False
        return [Shown("text", rest) for rest in self.pieces.rest() if rest.strip()]


class LineAssembler:
    """Pieces of lines, as the core hands them over, back into whole lines. A line of many
    pieces (a tool's whole output in one event) is joined once, when it ends."""

    def __init__(self) -> None:
        self.pending: list[str] = []

    def feed(self, text: str) -> list[str]:
        if "\n" not in text:
            self.pending.append(text)
            return []
        first, *lines, last = text.split("\n")
        lines.insert(0, "".join([*self.pending, first]))
        self.pending = [last] if last else []
        return lines

    def rest(self) -> list[str]:
        rest, self.pending = "".join(self.pending), []
        return [rest] if rest else []


# What a program says on stderr on every run, which tells nothing: codex notes that it reads
# its standard input (vr closes it).
NOISE = {"codex": ("Reading additional input from stdin...",)}


class LiveView:
    """Shows an agent's event stream as it arrives: the agent's words and each tool call on
    stdout, its own warnings on stderr; quiet shows nothing until the summary. What was
    shown stays on the screen, also after Ctrl-C."""

    def __init__(self, program: str, root: str, quiet: bool) -> None:
        self.reader = EventReader(program, root)
        self.quiet = quiet
        self.streams = {"stdout": LineAssembler(), "stderr": LineAssembler()}

    def on_output(self, stream: str, text: str) -> None:
        for line in self.streams.get(stream, self.streams["stderr"]).feed(text):
            self._line(stream, line)

    def finish(self) -> RunSummary:
        for stream, assembler in self.streams.items():
            for line in assembler.rest():
                self._line(stream, line)
        self._show(self.reader.rest())
        return self.reader.summary

    def _line(self, stream: str, line: str) -> None:
        if stream != "stdout":
            if not self.quiet and line.strip() and line not in NOISE.get(self.reader.program, ()):
                show(line, sys.stderr)
            return
        self._show(self.reader.read(line))

    def _show(self, things: list[Shown]) -> None:
        for shown in things:
            if self.quiet:
                continue
            if shown.kind == "text":
                show(shown.text.rstrip("\n"), sys.stdout)
            elif shown.kind == "tool":
                show(f"{ARROW} {shown.text}", sys.stdout, one_screen_line=True)
            else:
                show(f"! {shown.text}", sys.stderr, one_screen_line=shown.kind == "note")


ARROW = "→"
# Control characters other than tab and newline: from a model, on a terminal, they could
# move the cursor, retitle the window or break the live line.
CONTROL = re.compile(r"[\x00-\x08\x0b-\x1f\x7f-\x9f]")


def show(text: str, stream: TextIO, one_screen_line: bool = False) -> None:
    """One line on `stream` as it is at the time: a live status line stands in for the
    terminal's streams while it runs, and prints what they get above itself. A character
    the stream cannot encode (an ASCII-only locale) becomes a replacement, not a crash. When
    the reader has gone (vr implement | head), the rest goes nowhere: the agent is not
    stopped halfway through its edits for that. `one_screen_line`: on a terminal, cut to
    its width (a call wrapped over three lines is hard to scan); piped, whole."""
    if stream.isatty():
        text = CONTROL.sub("\N{REPLACEMENT CHARACTER}", text)
        if one_screen_line:
            text = screen_line(text, shutil.get_terminal_size().columns)
    try:
        try:
            stream.write(text + "\n")
        except UnicodeEncodeError:
            encoding = getattr(stream, "encoding", None) or "ascii"
            stream.write(text.replace(ARROW, "->").encode(encoding, "replace").decode(encoding) + "\n")
        stream.flush()
    except BrokenPipeError:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, stream.fileno())
        os.close(devnull)


def screen_line(text: str, columns: int) -> str:
    """`text` cut to `columns` cells of the screen, "…" at the cut."""
    from rich.cells import cell_len, set_cell_size

    if cell_len(text) <= columns:
        return text
    return set_cell_size(text, max(columns - 1, 0)) + "…"
