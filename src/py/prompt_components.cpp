// PyPromptComponents: a gathered prompt record that Python can read a few fields of,
// render and size.
#include "engine/prompt/format.h"
#include "py/boundary.h"
#include "py/result_classes.h"

namespace vantorel::py {
namespace {

using engine::PromptComponents;

// When self does not hold a PromptComponents record, record_of gives nullptr and that is returned
// as the error result.
PyObject* format(PyObject* self) {
  const PromptComponents* components = record_of<PromptComponents>(self);
  if (components == nullptr) return nullptr;
  return to_python(engine::format_prompt(*components));
}

PyObject* token_count(PyObject* self) {
  const PromptComponents* components = record_of<PromptComponents>(self);
  if (components == nullptr) return nullptr;
  return to_python(engine::token_count(*components));
}

// Every setter is nullptr, so these four fields can be read from Python but not assigned.
PyGetSetDef attributes[] = {
    {"run_mode", get_attribute<PromptComponents, &PromptComponents::run_mode>, nullptr, nullptr, nullptr},
    {"repo_root", get_attribute<PromptComponents, &PromptComponents::repo_root>, nullptr, nullptr, nullptr},
    {"clipboard", get_attribute<PromptComponents, &PromptComponents::clipboard>, nullptr, nullptr, nullptr},
    {"wave", get_attribute<PromptComponents, &PromptComponents::wave>, nullptr, nullptr, nullptr},
    {},
};

// Each docstring begins with a "name($self)\n--\n\n" line, which CPython reads as the method's
// text signature for introspection.
PyMethodDef methods[] = {
    {"format", guarded_method<format>, METH_NOARGS, "format($self)\n--\n\n"},
    {"token_count", guarded_method<token_count>, METH_NOARGS, "token_count($self)\n--\n\n"},
    {},
};

}  // namespace

// The "builtins." prefix leaves the class printed as plain PyPromptComponents.
bool create_prompt_components_class() {
  return create_class<PromptComponents>("builtins.PyPromptComponents", attributes, methods);
}

}  // namespace vantorel::py
