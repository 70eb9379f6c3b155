// Python dicts and tuples built from core records for the front end's private functions.
// Each returns a new reference, or nullptr with a Python exception set.
#pragma once

#include <initializer_list>
#include <utility>

#include "py/python.h"
#include "py/ref.h"

namespace vantorel::py {

// A dict of `entries` in order; steals every value (values may be nullptr, which fails
// the whole dict after releasing the others).
inline PyObject* dict_of(std::initializer_list<std::pair<const char*, PyObject*>> entries) {
  Ref dict(PyDict_New());
  bool ok = static_cast<bool>(dict);
  for (const auto& [key, value] : entries) {
    Ref owned(value);
    if (ok && (!owned || PyDict_SetItemString(dict.get(), key, owned.get()) < 0)) ok = false;
  }
  return ok ? dict.release() : nullptr;
}

// A list of the converted `items`; `convert` returns a new reference or nullptr.
template <class Items, class Convert>
PyObject* list_of(const Items& items, Convert convert) {
  Ref list(PyList_New(0));
  if (!list) return nullptr;
  for (const auto& item : items) {
    Ref converted(convert(item));
    if (!converted || PyList_Append(list.get(), converted.get()) < 0) return nullptr;
  }
  return list.release();
}

}  // namespace vantorel::py
