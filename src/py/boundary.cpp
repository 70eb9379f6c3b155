#include "py/boundary.h"

#include "py/ref.h"

namespace vantorel::py {
namespace {

PyObject* panic_type = nullptr;

constexpr std::string_view generic_panic_text = "an internal error escaped the vantorel core";

}  // namespace

bool create_panic_type() {
  panic_type = PyErr_NewExceptionWithDoc("vantorel.PanicException",
                                         "An internal invariant of vantorel failed; this is a bug.",
                                         PyExc_BaseException, nullptr);
  return panic_type != nullptr;
}

PyObject* raise_error(std::string_view display) {
  Ref text(PyUnicode_DecodeUTF8(display.data(), static_cast<Py_ssize_t>(display.size()), "replace"));
  if (text) PyErr_SetObject(PyExc_RuntimeError, text.get());
  return nullptr;
}

PyObject* raise_panic(std::string_view text) {
  if (text.empty()) text = generic_panic_text;
  PyErr_Clear();
  if (panic_type == nullptr) {
    PyErr_SetString(PyExc_SystemError, "vantorel panic before initialisation");
    return nullptr;
  }
  Ref message(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  if (message) PyErr_SetObject(panic_type, message.get());
  return nullptr;
}

}  // namespace vantorel::py
