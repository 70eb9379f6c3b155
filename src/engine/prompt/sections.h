// The sections of a gathered prompt with their token counts, in the order the prompt
// renders them, for a front end that shows where a prompt's size comes from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/prompt/components.h"

namespace vantorel::engine {

struct PromptSection {
  std::string kind;    // "usage", "document", "summary", "area", "direction", "step", "diff", "file", "clipboard"
  std::string name;    // the document's path, the direction's or step's name; empty for the others
  std::string detail;  // a document's source, a direction's file, the diff's tier; may be empty
  std::uint64_t tokens;
};

// One section per content piece of `components`. Each piece is counted on its own, as
// token_count() counts them, so the tokens add up to token_count() exactly.
std::vector<PromptSection> prompt_sections(const PromptComponents& components);

}  // namespace vantorel::engine
