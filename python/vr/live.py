"""The live view of a headless agent: what it does as it does it, read from its JSON event
stream (claude --output-format stream-json, codex exec --json, gemini --output-format
stream-json): its text, each tool call on one line (the file it edits, the command it
runs), and a summary at the end with the cost or the tokens the program reports.

The core hands the stream over in pieces as it arrives (agent.output events, vr.events);
this module joins them into lines, reads each line into things to show and shows them.
"""

from __future__ import annotations

import json
import os
import re
import sys
from dataclasses import dataclass
from typing import Any, TextIO


@dataclass
class Shown:
    kind: str  # "text" (the agent's words), "tool" (a call, one line), "note", "error"
    text: str


@dataclass
class RunSummary:
    turns: int | None = None
    cost_usd: float | None = None
    input_tokens: int | None = None
    output_tokens: int | None = None
    final_text: str = ""
    error: str = ""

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
    first = text.strip().splitlines()[0] if text.strip() else ""
    return first if len(first) <= limit else first[: limit - 1] + "…"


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


def shell_command(command: str) -> str:
    """codex shows commands wrapped as /bin/bash -lc '...': the command itself."""
    for prefix in ("/bin/bash -lc ", "bash -lc ", "/bin/sh -c ", "sh -c "):
        if command.startswith(prefix):
            inner = command[len(prefix) :]
            if len(inner) >= 2 and inner[0] == inner[-1] and inner[0] in "'\"":
                inner = inner[1:-1]
            return inner
    return command


class EventReader:
    """Reads one agent's JSON event lines into things to show and a summary."""

    def __init__(self, program: str, root: str) -> None:
        self.program = program
        self.root = root
        self.summary = RunSummary()
        self.pieces = LineAssembler()  # a message in pieces, back into lines
        self.in_message = False

    def read(self, line: str) -> list[Shown]:
        try:
            event = json.loads(line)
        except ValueError:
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
                    shown.append(
                        Shown(
                            "tool", describe_tool(block.get("name", "?"), block.get("input") or {}, self.root)
                        )
                    )
            return shown
        if kind == "system" and event.get("subtype") == "permission_denied":
            return [
                Shown(
                    "note",
                    f"refused {event.get('tool_name', 'a tool')}: {one_line(event.get('message', ''))}",
                )
            ]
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

    def _codex(self, event: dict[str, Any]) -> list[Shown]:
        kind = event.get("type")
        item = event.get("item") or {}
        item_type = item.get("type")
        if kind == "item.completed" and item_type == "agent_message":
            self.summary.final_text = item.get("text", "")
            return [Shown("text", item.get("text", ""))]
        if kind == "item.started" and item_type == "command_execution":
            return [Shown("tool", f"run: {one_line(shell_command(item.get('command', '')))}")]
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
            message = event.get("message") or (event.get("error") or {}).get("message") or "failed"
            self.summary.error = str(message)
            return [Shown("error", one_line(str(message)))]
        return []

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
            return [
                *shown,
                Shown(
                    "tool",
                    describe_tool(event.get("tool_name", "?"), event.get("parameters") or {}, self.root),
                ),
            ]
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
                show(f"{ARROW} {shown.text}", sys.stdout)
            else:
                show(f"! {shown.text}", sys.stderr)


ARROW = "→"
# Control characters other than tab and newline: from a model, on a terminal, they could
# move the cursor, retitle the window or break the live line.
CONTROL = re.compile(r"[\x00-\x08\x0b-\x1f\x7f-\x9f]")


def show(text: str, stream: TextIO) -> None:
    """One line on `stream` as it is at the time: a live status line stands in for the
    terminal's streams while it runs, and prints what they get above itself. A character
    the stream cannot encode (an ASCII-only locale) becomes a replacement, not a crash. When
    the reader has gone (vr implement | head), the rest goes nowhere: the agent is not
    stopped halfway through its edits for that."""
    if stream.isatty():
        text = CONTROL.sub("\N{REPLACEMENT CHARACTER}", text)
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
