/*
 * Builds the list behind PyPromptComponents._sections(), turning each section that
 * engine::prompt_sections returns into a tuple of four Python values.
 */
#include "py/prompt_sections.h"

#include "engine/prompt/sections.h"
#include "py/records.h"
#include "py/result_classes.h"
#include "py/values.h"

namespace vantorel::py {

PyObject* prompt_sections(PyObject* self) {
  const engine::PromptComponents* components = record_of<engine::PromptComponents>(self);
  if (components == nullptr) return nullptr;
  return list_of(engine::prompt_sections(*components), [](const engine::PromptSection& section) -> PyObject* {
    Ref kind(to_python(section.kind));
    Ref name(to_python(section.name));
    Ref tokens(to_python(section.tokens));
    Ref detail(to_python(section.detail));
    // One failed conversion makes this element nullptr, and list_of then drops the whole list and
    // returns nullptr with that exception still set.
    if (!kind || !name || !tokens || !detail) return nullptr;
    return PyTuple_Pack(4, kind.get(), name.get(), tokens.get(), detail.get());
  });
}

}  // namespace vantorel::py
