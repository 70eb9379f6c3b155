// PyPromptComponents._sections(): the prompt's sections with their token counts, for the
// front end. A private method beside the class's specified ones.
#pragma once

#include "py/python.h"

namespace vantorel::py {

// [(kind, name, tokens, detail), ...] in rendering order; the tokens add up to
// token_count(). See engine/prompt/sections.h for the kinds.
PyObject* prompt_sections(PyObject* self);

}  // namespace vantorel::py
