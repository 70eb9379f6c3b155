"""The core's events that vr reads while a call runs, by their names in the core's catalogue
(`vantorel._events`), never by the wording of a log message, which is for people and may
change. Each constant names the fields vr reads of its event; a test checks every one
against the catalogue, so a renamed event or field fails there instead of leaving the
live view silently blind. Warnings carry no name: vr shows them as they are."""

from __future__ import annotations

from dataclasses import dataclass
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    import vantorel


@dataclass(frozen=True)
class Named:
    name: str
    fields: tuple[str, ...] = ()  # the fields vr reads

    def matches(self, event: vantorel._Event) -> bool:
        return event.name == self.name

    def read(self, event: vantorel._Event) -> list[str]:
        """The values of `fields`, in their order, as text ("" for one the event lacks)."""
        return [str(event.fields.get(field, "")) for field in self.fields]


STAGE = Named("workflow.stage", ("stage",))
TERMINAL_HANDED_OVER = Named("workflow.terminal_handed_over")
TERMINAL_TAKEN_BACK = Named("workflow.terminal_taken_back")
AGENT_STARTED = Named("agent.started", ("program", "permissions"))
AGENT_OUTPUT = Named("agent.output", ("stream", "text"))
CONTEXT_GATHERED = Named("prompt.context_gathered")
