/*
 * Binds a vectorcall's positional array and keyword-name tuple to a fixed parameter list in the
 * constructor, raising the TypeError texts the interpreter itself raises, then converts each slot
 * on request. Every converter first checks ok_, so after the first failure the rest return empty
 * or fallback values and leave that first exception set; the caller checks ok() once after
 * converting all arguments. Slots hold borrowed references taken from args, so converted views
 * stay valid only while the call lasts.
 */
#include "py/arguments.h"

#include <string_view>

#include "base/result.h"
#include "py/ref.h"

namespace vantorel::py {
namespace {

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'": the interpreter's list of missing names.
std::string quoted_list(const std::vector<const char*>& names) {
  // Called only with at least one name, since the constructor checks missing.empty() first; for
  // three names the loop builds "'a', 'b', " and the tail adds "and 'c'".
  const auto quote = [](const char* name) { return "'" + std::string(name) + "'"; };
  if (names.size() == 1) return quote(names[0]);
  if (names.size() == 2) return quote(names[0]) + " and " + quote(names[1]);
  std::string text;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) text += quote(names[i]) + ", ";
  return text + "and " + quote(names.back());
}

// tp_name is the name the type object declares, used in every "got '...'" message below.
const char* type_name(PyObject* object) { return Py_TYPE(object)->tp_name; }

// numpy's bool scalar is recognized by its type name alone, so numpy never has to be imported
// here; both spellings the scalar type may carry are accepted.
bool is_numpy_bool(PyObject* object) {
  const std::string_view name = type_name(object);
  return name == "numpy.bool" || name == "numpy.bool_";
}

}  // namespace

Arguments::Arguments(const Parameters& parameters, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
    : parameters_(parameters) {
  // slots_ and names are fixed arrays of max_parameters, so a longer list would index past them.
  VR_ASSERT(parameters.count <= max_parameters && parameters.required <= parameters.count);
  const std::size_t positional = static_cast<std::size_t>(nargs);
  // Surplus positionals are not stored; they are reported only after the keywords have been
  // checked.
  for (std::size_t i = 0; i < positional && i < parameters.count; ++i) slots_[i] = args[i];

  // Keywords first, then surplus positionals, then missing ones: the interpreter's order.
  const Py_ssize_t keyword_count = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < keyword_count; ++k) {
    PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
    std::size_t index = 0;
    while (index < parameters.count && PyUnicode_CompareWithASCIIString(keyword, parameters.names[index]) != 0) ++index;
    if (index == parameters.count) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", parameters.function, keyword);
      ok_ = false;
      return;
    }
    // The slot was already filled by a positional or an earlier keyword: f(1, a=2) with first
    // parameter a lands here.
    if (slots_[index] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", parameters.function,
                   parameters.names[index]);
      ok_ = false;
      return;
    }
    // Vectorcall places the keyword values right after the nargs positionals, in kwnames order.
    slots_[index] = args[nargs + k];
  }

  // Example: count 3, required 1, nargs 4 gives "takes from 1 to 3 positional arguments but 4 were
  // given"; count 1, required 1, nargs 2 gives "takes 1 positional argument but 2 were given".
  if (positional > parameters.count) {
    const bool has_defaults = parameters.required < parameters.count;
    const std::string takes =
        has_defaults ? "from " + std::to_string(parameters.required) + " to " + std::to_string(parameters.count)
                     : std::to_string(parameters.count);
    const bool plural = has_defaults || parameters.count != 1;
    PyErr_Format(PyExc_TypeError, "%s() takes %s positional argument%s but %zd were given", parameters.function,
                 takes.c_str(), plural ? "s" : "", nargs);
    ok_ = false;
    return;
  }

  std::vector<const char*> missing;
  // Only the leading required parameters can be missing; a parameter with a default stays nullptr
  // and its converter supplies the default.
  for (std::size_t i = 0; i < parameters.required; ++i)
    if (slots_[i] == nullptr) missing.push_back(parameters.names[i]);
  if (!missing.empty()) {
    PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s", parameters.function,
                 missing.size(), missing.size() == 1 ? "" : "s", quoted_list(missing).c_str());
    ok_ = false;
  }
}

bool Arguments::fail() {
  ok_ = false;
  return false;
}

std::optional<std::string_view> Arguments::utf8_of(std::size_t index, PyObject* value) {
  if (!PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "argument '%s': expected str, got '%s'", parameters_.names[index], type_name(value));
    fail();
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  // The UTF-8 buffer is cached inside the str object, so the view lives as long as that object and
  // is never freed here.
  const char* data = PyUnicode_AsUTF8AndSize(value, &size);
  if (data == nullptr) {  // a lone surrogate: UnicodeEncodeError is already set
    fail();
    return std::nullopt;
  }
  return std::string_view(data, static_cast<std::size_t>(size));
}

std::optional<std::string> Arguments::convert_str(std::size_t index, PyObject* value, bool is_path) {
  const std::optional<std::string_view> text = utf8_of(index, value);
  if (!text) return std::nullopt;
  // A C path string ends at its first NUL, so such a path is refused with ValueError rather than
  // passed on shortened.
  if (is_path && text->find('\0') != std::string_view::npos) {
    PyErr_Format(PyExc_ValueError, "argument '%s': embedded null character in path", parameters_.names[index]);
    fail();
    return std::nullopt;
  }
  return std::string(*text);
}

std::string_view Arguments::str_view(std::size_t index) {
  if (!ok_) return {};
  return utf8_of(index, argument(index)).value_or(std::string_view{});
}

std::string Arguments::str(std::size_t index, const char* fallback) {
  if (!ok_) return {};
  PyObject* value = argument(index);
  // Omitted argument: the default text, or an empty string when none is given.
  if (value == nullptr) return fallback ? fallback : "";
  return convert_str(index, value, false).value_or("");
}

std::string Arguments::path(std::size_t index) {
  if (!ok_) return {};
  return convert_str(index, argument(index), true).value_or("");
}

std::optional<std::string> Arguments::optional_str(std::size_t index) {
  if (!ok_) return std::nullopt;
  PyObject* value = argument(index);
  if (value == nullptr || value == Py_None) return std::nullopt;
  return convert_str(index, value, false);
}

std::optional<std::string> Arguments::optional_path(std::size_t index) {
  if (!ok_) return std::nullopt;
  PyObject* value = argument(index);
  if (value == nullptr || value == Py_None) return std::nullopt;
  return convert_str(index, value, true);
}

bool Arguments::boolean(std::size_t index, bool fallback) {
  if (!ok_) return fallback;
  PyObject* value = argument(index);
  if (value == nullptr) return fallback;
  // Only exact True or False and numpy's bool are accepted; an int such as 1 is refused with
  // TypeError.
  if (PyBool_Check(value)) return value == Py_True;
  if (is_numpy_bool(value)) {
    const int truth = PyObject_IsTrue(value);
    // PyObject_IsTrue returns -1 with an exception set when it fails.
    if (truth >= 0) return truth == 1;
    fail();
    return fallback;
  }
  PyErr_Format(PyExc_TypeError, "argument '%s': expected bool, got '%s'", parameters_.names[index], type_name(value));
  fail();
  return fallback;
}

std::optional<bool> Arguments::optional_boolean(std::size_t index) {
  if (!ok_) return std::nullopt;
  PyObject* value = argument(index);
  if (value == nullptr || value == Py_None) return std::nullopt;
  // The value is present here, so the false fallback is returned only after a failure.
  return boolean(index, false);
}

PyObject* Arguments::object(std::size_t index) { return ok_ ? argument(index) : nullptr; }

std::vector<std::string> Arguments::str_list(std::size_t index) {
  std::vector<std::string> items;
  if (!ok_) return items;
  PyObject* value = argument(index);
  if (value == nullptr || value == Py_None) return items;
  const char* name = parameters_.names[index];
  // A str is itself a sequence of one-character strs, so it is refused explicitly rather than
  // split into characters.
  if (PyUnicode_Check(value) || !PySequence_Check(value)) {
    PyErr_Format(PyExc_TypeError, "argument '%s': expected a sequence of str, got '%s'", name, type_name(value));
    fail();
    return items;
  }
  const Py_ssize_t size = PySequence_Size(value);
  if (size < 0) {
    fail();
    return items;
  }
  for (Py_ssize_t i = 0; i < size; ++i) {
    // PySequence_GetItem returns a new reference, which Ref releases at the end of each iteration.
    Ref item(PySequence_GetItem(value, i));
    if (!item) {
      fail();
      return {};
    }
    // Checked here so that the message names the item's index; convert_str would name only the
    // argument.
    if (!PyUnicode_Check(item.get())) {
      PyErr_Format(PyExc_TypeError, "argument '%s': item %zd: expected str, got '%s'", name, i, type_name(item.get()));
      fail();
      return {};
    }
    auto text = convert_str(index, item.get(), false);
    // convert_str has already set the exception and cleared ok_; any items gathered so far are
    // dropped.
    if (!text) return {};
    items.push_back(std::move(*text));
  }
  return items;
}

}  // namespace vantorel::py
