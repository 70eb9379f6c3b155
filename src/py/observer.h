// The front end's view of a running call: log events of the core and a periodic tick are
// passed to one Python callable, on the thread that made the call.
//
// The callable receives an event tuple (target, level, message, fields) or None for a
// tick. It runs only on a thread that holds the interpreter lock (the calling thread);
// events of helper threads are dropped, and so are events that arrive while the callable
// itself runs. When it raises, it is not called again, and the exception is kept until the
// observer is replaced or removed: `_set_observer` raises it then.
#pragma once

#include "py/python.h"

namespace vantorel::py {

// _set_observer(observer): installs a callable, or removes the observer with None.
// Raises the exception a previous observer raised and that was not raised yet.
PyObject* set_observer(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Passes a tick (None) to the observer. For the core's wait hook, which runs on the
// calling thread at every blocking wait: the tick lets a live status repaint during a
// call. Returns true when the observer has raised during this or an earlier event, so
// the hook can stop the call.
bool tick_observer();

}  // namespace vantorel::py
