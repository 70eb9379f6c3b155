// An owned reference to a Python object, released on every path.
#pragma once

#include <utility>

#include "py/python.h"

namespace vantorel::py {

// A Ref holds at most one reference. It cannot be copied, only moved.
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject* owned) : object_(owned) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  // Move assignment swaps, so the previously held object is not released here. It moves into other
  // and is released when other is destroyed.
  Ref& operator=(Ref&& other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() { Py_XDECREF(object_); }

  PyObject* get() const { return object_; }
  // Ownership passes to the caller, and the Ref is left empty.
  PyObject* release() { return std::exchange(object_, nullptr); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  PyObject* object_ = nullptr;
};

}  // namespace vantorel::py
