// Each module function's parameters, declared once: a name, how the argument converts and
// its default. The argument binder, the defaults and the text signature all come from
// that one declaration, and the function's implementation receives the converted values
// as typed arguments, so it cannot run with an argument that failed to convert:
//
//   constexpr Signature rebase_signature{"py_git_rebase", Path{"worktree"}, Text{"onto"},
//                                        OptionalText{"base_commit"}};
//   PyObject* rebase(std::string worktree, std::string onto, std::optional<std::string> base);
//   ... VR_FUNCTION(rebase_signature, rebase) in the module's function table.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "py/arguments.h"
#include "py/boundary.h"
#include "py/python.h"

namespace vantorel::py {

// The parameter kinds. Each converts with the binder's converter of that kind and writes
// its default as Python would show it.

// str; with a text default when `fallback` is set.
struct Text {
  using Value = std::string;
  const char* name;
  const char* fallback = nullptr;
  constexpr bool required() const { return fallback == nullptr; }
  std::string shown_default() const { return std::string("\"") + fallback + "\""; }
  Value convert(Arguments& arguments, std::size_t index) const { return arguments.str(index, fallback); }
};

// A required str read without a copy (texts of megabytes), valid for the call.
struct TextView {
  using Value = std::string_view;
  const char* name;
  constexpr bool required() const { return true; }
  std::string shown_default() const { return {}; }
  Value convert(Arguments& arguments, std::size_t index) const { return arguments.str_view(index); }
};

// A required str naming a path: a NUL character is refused.
struct Path {
  using Value = std::string;
  const char* name;
  constexpr bool required() const { return true; }
  std::string shown_default() const { return {}; }
  Value convert(Arguments& arguments, std::size_t index) const { return arguments.path(index); }
};

// str or None, None by default.
struct OptionalText {
  using Value = std::optional<std::string>;
  const char* name;
  constexpr bool required() const { return false; }
  std::string shown_default() const { return "None"; }
  Value convert(Arguments& arguments, std::size_t index) const { return arguments.optional_str(index); }
};

// A path or None, None by default.
struct OptionalPath {
  using Value = std::optional<std::string>;
  const char* name;
  constexpr bool required() const { return false; }
  std::string shown_default() const { return "None"; }
  Value convert(Arguments& arguments, std::size_t index) const { return arguments.optional_path(index); }
};

// bool with its default.
struct Flag {
  using Value = bool;
  const char* name;
  bool fallback;
  constexpr bool required() const { return false; }
  std::string shown_default() const { return fallback ? "True" : "False"; }
  Value convert(Arguments& arguments, std::size_t index) const { return arguments.boolean(index, fallback); }
};

// bool or None, None by default.
struct OptionalFlag {
  using Value = std::optional<bool>;
  const char* name;
  constexpr bool required() const { return false; }
  std::string shown_default() const { return "None"; }
  Value convert(Arguments& arguments, std::size_t index) const { return arguments.optional_boolean(index); }
};

// A sequence of str or None (an empty list), None by default.
struct Texts {
  using Value = std::vector<std::string>;
  const char* name;
  constexpr bool required() const { return false; }
  std::string shown_default() const { return "None"; }
  Value convert(Arguments& arguments, std::size_t index) const { return arguments.str_list(index); }
};

// A required object of any type, borrowed for the call; the implementation checks it.
struct Object {
  using Value = PyObject*;
  const char* name;
  constexpr bool required() const { return true; }
  std::string shown_default() const { return {}; }
  Value convert(Arguments& arguments, std::size_t index) const { return arguments.object(index); }
};

template <class... Kinds>
struct Signature {
  const char* function;
  std::tuple<Kinds...> parameters;

  constexpr Signature(const char* function_name, Kinds... kinds) : function(function_name), parameters(kinds...) {}

  // The names and the count of leading required parameters, for the binder.
  constexpr Parameters binding() const {
    Parameters result{function, {}, sizeof...(Kinds), 0};
    std::size_t index = 0;
    bool leading = true;
    std::apply(
        [&](const auto&... kind) {
          ((result.names[index++] = kind.name, leading = leading && kind.required(), result.required += leading), ...);
        },
        parameters);
    return result;
  }

  // "name(a, b=None, c=True)": what __text_signature__ shows.
  std::string text() const {
    std::string shown = std::string(function) + "(";
    bool first = true;
    std::apply(
        [&](const auto&... kind) {
          ((shown += (first ? "" : ", ") + std::string(kind.name) +
                     (kind.required() ? std::string() : "=" + kind.shown_default()),
            first = false),
           ...);
        },
        parameters);
    return shown + ")";
  }

  // The converted arguments in parameter order (converters do nothing after a failure).
  std::tuple<typename Kinds::Value...> convert(Arguments& arguments) const {
    return convert_each(arguments, std::index_sequence_for<Kinds...>{});
  }

 private:
  template <std::size_t... Index>
  std::tuple<typename Kinds::Value...> convert_each(Arguments& arguments, std::index_sequence<Index...>) const {
    // A braced list is evaluated left to right: the first failure is the one reported.
    return std::tuple<typename Kinds::Value...>{std::get<Index>(parameters).convert(arguments, Index)...};
  }
};

// Binds and converts the arguments of a call to `signature`, then calls `implementation`
// with them, behind the boundary.
template <const auto& signature, auto implementation>
PyObject* bound_call(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Parameters binding = signature.binding();
  static_assert(binding.count <= max_parameters);
  Arguments arguments(binding, args, nargs, kwnames);
  auto values = signature.convert(arguments);
  if (!arguments.ok()) return nullptr;
  return std::apply(implementation, std::move(values));
}

// The method-table entry of a function: its name, the bound call, and a doc that is only
// its text signature (so __text_signature__ is set and __doc__ is None).
template <const auto& signature, auto implementation>
PyMethodDef function_entry() {
  static const std::string doc = signature.text() + "\n--\n\n";
  return PyMethodDef{
      signature.function,
      reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(guarded<bound_call<signature, implementation>>)),
      METH_FASTCALL | METH_KEYWORDS, doc.c_str()};
}

}  // namespace vantorel::py

// One entry of a module's function table.
#define VR_FUNCTION(signature, implementation) ::vantorel::py::function_entry<signature, implementation>()
