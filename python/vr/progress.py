"""Saying what is happening while the core works.

The core holds the interpreter lock for a whole call, so no Python thread can repaint a
status line meanwhile. Instead the core passes its events (read by name: vr.events), and a
periodic tick during every blocking wait, to an observer on the calling thread
(`vantorel._set_observer`); the status is repainted from there. On a terminal it is one live line with the elapsed time;
otherwise (and on a dumb terminal, TERM=dumb) each stage is one plain line on stderr. When a
workflow hands the terminal to a program (a linter), the live line steps aside and comes
back once the program has ended. Warnings (work a workflow kept or moved) are always shown.
"""

from __future__ import annotations

import os
import signal
import sys
import time
from collections.abc import Callable
from types import TracebackType
from typing import Any

import vantorel

from vr import events

# A live agent's silence shows on the live line once it lasts this many seconds.
SILENCE_SHOWN = 3.0

# What the user sends to stop vr: held while a line is drawn.
HELD_SIGNALS = {signal.SIGINT, signal.SIGTERM}


def describe_warning(message: str, fields: dict[str, Any]) -> str:
    details = ", ".join(f"{name}: {value}" for name, value in fields.items() if name != "elapsed_ms")
    return f"{message} ({details})" if details else message


def live_terminal() -> bool:
    """Whether stderr is a terminal a live line can be redrawn on: not a dumb one."""
    return sys.stderr.isatty() and os.environ.get("TERM", "").lower() not in ("dumb", "unknown")


class Progress:
    """A context around core calls: `with Progress("implement with claude:opus", quiet):`.
    An exception raised while it observes (KeyboardInterrupt when Ctrl-C comes while it
    repaints) stops the core call, which then raises it. `output` receives a live agent's
    output (stream, text) as it comes; what it prints shows above the live line."""

    def __init__(
        self,
        title: str,
        quiet: bool = False,
        live: bool | None = None,
        output: Callable[[str, str], None] | None = None,
    ) -> None:
        self.title = title
        self.quiet = quiet
        self.output = output
        self.live_wanted = live_terminal() if live is None else live
        self.stage = ""
        self.started = time.monotonic()
        self.last_event: float | None = None  # when a live agent last sent anything
        self.live: Any = None
        self.console: Any = None
        self.spinner: Any = None

    def __enter__(self) -> Progress:
        self.started = time.monotonic()
        if not self.quiet and self.live_wanted:
            self._start_live()
        elif not self.quiet:
            self._plain(self.title)
        vantorel._set_observer(self._observe)
        return self

    def _start_live(self) -> None:
        # Rich only where a live line is drawn: it costs 30 ms to import.
        from rich.console import Console
        from rich.live import Live

        if self.console is None:
            self.console = Console(stderr=True)
        # What is printed meanwhile (a live agent's words) goes above the line; standard
        # output only when it is a terminal too, for a pipe must get it as it is.
        self.live = Live(
            self._renderable(),
            console=self.console,
            auto_refresh=False,
            transient=True,
            redirect_stdout=sys.stdout.isatty(),
        )
        self.live.start(refresh=True)

    def __exit__(
        self,
        kind: type[BaseException] | None,
        error: BaseException | None,
        traceback: TracebackType | None,
    ) -> None:
        vantorel._set_observer(None)
        if self.live is not None:
            self.live.stop()
            self.live = None

    def elapsed(self) -> float:
        return time.monotonic() - self.started

    def _observe(self, event: vantorel._Event | None) -> None:
        # Ctrl-C waits until what is being drawn is drawn: raised halfway through a write,
        # it would leave Rich's buffer to be written again when the live line stops (the
        # last line shown twice). Delivered right after, it stops the core call as before.
        held = signal.pthread_sigmask(signal.SIG_BLOCK, HELD_SIGNALS)
        try:
            if event is not None:
                self._on_event(event)
            if self.live is not None:
                self.live.update(self._renderable(), refresh=True)
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, held)

    def _on_event(self, event: vantorel._Event) -> None:
        if events.AGENT_OUTPUT.matches(event):
            self.last_event = time.monotonic()
            if self.output is not None:
                self.output(*events.AGENT_OUTPUT.read(event))
        elif events.TERMINAL_HANDED_OVER.matches(event):
            self._give_way()
        elif events.TERMINAL_TAKEN_BACK.matches(event):
            self._come_back()
        elif event.level == "warn":
            self._warn(describe_warning(event.message, event.fields))
        elif events.STAGE.matches(event):
            (stage,) = events.STAGE.read(event)
            self._set_stage(stage)
        elif events.AGENT_STARTED.matches(event):
            program, permissions = events.AGENT_STARTED.read(event)
            if self.output is not None:  # a live agent, whose silence is worth telling
                self.last_event = time.monotonic()
            self._set_stage(f"agent {program} running" + (f" ({permissions})" if permissions else ""))
        elif events.CONTEXT_GATHERED.matches(event):
            self._set_stage("prompt assembled")

    def _give_way(self) -> None:
        """A program is about to write to the terminal itself: the live line steps aside
        until it has ended, and stages meanwhile go on as plain lines."""
        if self.live is not None:
            self.live.stop()
            self.live = None

    def _come_back(self) -> None:
        """The program has ended: the live line comes back below what it wrote."""
        if self.live is None and not self.quiet and self.live_wanted:
            self._start_live()

    def _set_stage(self, stage: str) -> None:
        if stage == self.stage:
            return
        self.stage = stage
        if self.live is None and not self.quiet:
            self._plain(stage)

    def _warn(self, text: str) -> None:
        if self.console is not None:
            from rich.text import Text

            self.console.print(Text(f"vr: {text}", style="yellow"))
        else:
            print(f"vr: {text}", file=sys.stderr, flush=True)

    def _plain(self, text: str) -> None:
        print(f"vr: {text}", file=sys.stderr, flush=True)

    def _renderable(self) -> Any:
        from rich.spinner import Spinner
        from rich.text import Text

        if self.spinner is None:
            self.spinner = Spinner("dots")  # one spinner, so that it turns from tick to tick
        # One row, whatever the terminal's width: a wrapped line would be redrawn badly.
        line = Text(no_wrap=True, overflow="ellipsis")
        line.append_text(self.spinner.render(time.monotonic()))
        line.append(" ")
        line.append(self.title, style="bold")
        # The elapsed time before the stage: on a narrow terminal the stage is what is cut.
        line.append(f" · {self.elapsed():.0f}s", style="dim")
        # A model request that hangs shows nothing: how long the agent has said nothing,
        # before the stage too.
        silent = time.monotonic() - self.last_event if self.last_event is not None else 0.0
        if silent >= SILENCE_SHOWN:
            line.append(f" · last event {silent:.0f}s ago", style="yellow")
        if self.stage:
            line.append(f" · {self.stage}")
        # The last two columns stay free: the terminal echoes Ctrl-C as "^C" after the line,
        # and two characters that do not fit wrap it, leaving a row that is not cleared.
        from rich.constrain import Constrain

        width = self.console.width if self.console is not None else 80
        return Constrain(line, width=max(width - 2, 1))
