// The front end's view of a running call: log events of the core and a periodic tick are
// passed to one Python callable, on the thread that made the call.
//
// The callable receives an event, a tuple (target, level, message, fields) whose `name`
// attribute is its name in the catalogue (base/events.h; None for a message only for
// people), or None for a tick. It runs only on a thread that holds the interpreter lock (the calling thread);
// events of helper threads are dropped, and so are events that arrive while the callable
// itself runs. When it raises (a bug, or KeyboardInterrupt because Ctrl-C came while it
// ran), the exception is kept and raised when the core call returns, the call stops at its
// next wait as on Ctrl-C, and the callable is not called again during that call.
#pragma once

#include "py/python.h"

namespace vantorel::py {

// Creates the class of the events the observer receives (vantorel._Event); false with a
// Python exception set when it cannot.
bool create_event_type();

// The catalogue of named events for the front end (vantorel._events): a read-only mapping
// of each name to the tuple of its field names; nullptr with an exception set on failure.
PyObject* event_catalogue();

// _set_observer(observer): installs a callable, or removes the observer with None;
// TypeError for anything else.
PyObject* set_observer(PyObject* candidate);

// Passes a tick (None) to the observer. Called by the core's wait hook on the calling
// thread at every blocking wait, so a live status repaints during a call. Returns true
// when the call must stop because the observer raised during it.
bool tick_observer();

}  // namespace vantorel::py
