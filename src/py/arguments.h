// Argument binding and conversion for the module's functions: positional-or-keyword
// parameters bound as Python binds them, with the interpreter's own wordings, then
// converted one by one in parameter order.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "py/python.h"

namespace vantorel::py {

inline constexpr std::size_t max_parameters = 16;

// The parameter list of one function: its name for messages, the parameter names in
// order, and how many leading parameters have no default.
struct Parameters {
  const char* function;
  std::array<const char*, max_parameters> names;
  std::size_t count;
  std::size_t required;
};

// Bound and converted arguments of one call (py/signature.h drives it from a function's
// declared parameters). Binding happens in the constructor; every converter does nothing
// once an earlier step failed, so all arguments are converted and ok() checked once. A
// failure leaves a Python exception set.
class Arguments {
 public:
  Arguments(const Parameters& parameters, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

  bool ok() const { return ok_; }

  // A str parameter (required, or with the text default `fallback` when omitted).
  std::string str(std::size_t index, const char* fallback = nullptr);
  // A required str parameter without a copy: the UTF-8 text the str object keeps, valid
  // for the rest of the call (the caller holds the argument). For large texts.
  std::string_view str_view(std::size_t index);
  // A str parameter naming a path: like str(), but a NUL character is refused, since no
  // path can hold one.
  std::string path(std::size_t index);
  // A str-or-None parameter whose default is None.
  std::optional<std::string> optional_str(std::size_t index);
  // optional_str() for paths.
  std::optional<std::string> optional_path(std::size_t index);
  // A bool parameter with its default.
  bool boolean(std::size_t index, bool fallback);
  // A bool-or-None parameter whose default is None.
  std::optional<bool> optional_boolean(std::size_t index);
  // A list-of-str-or-None parameter whose default is None (None gives an empty list).
  std::vector<std::string> str_list(std::size_t index);
  // A required parameter of any type, borrowed (the caller holds it for the call).
  PyObject* object(std::size_t index);

 private:
  PyObject* argument(std::size_t index) const { return slots_[index]; }
  bool fail();
  std::optional<std::string> convert_str(std::size_t index, PyObject* value, bool is_path);
  std::optional<std::string_view> utf8_of(std::size_t index, PyObject* value);

  const Parameters& parameters_;
  std::array<PyObject*, max_parameters> slots_{};
  bool ok_ = true;
};

}  // namespace vantorel::py
