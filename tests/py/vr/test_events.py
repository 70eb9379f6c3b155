"""The events vr reads are the core's: each name and field vr.events uses is in the core's
catalogue, and the rest of vr reads events only through vr.events."""

from pathlib import Path

import vantorel
import vr
from vr import events


def test_every_event_vr_reads_is_in_the_cores_catalogue():
    read = [value for value in vars(events).values() if isinstance(value, events.Named)]
    assert read
    for event in read:
        assert event.name in vantorel._events, event.name
        assert set(event.fields) <= set(vantorel._events[event.name]), event


def test_no_other_module_of_vr_names_an_event():
    package = Path(vr.__file__).parent
    for source in package.rglob("*.py"):
        if source.name != "events.py":
            text = source.read_text()
            assert not [name for name in vantorel._events if f'"{name}"' in text], source
