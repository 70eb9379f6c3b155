// Rendering and sizing of a prompt record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/prompt/components.h"

namespace vantorel::engine {

// The prompt text: each present part in its fixed section, sections separated by a blank
// line, every part wrapped in its vr: element.
std::string format_prompt(const PromptComponents& components);

// One content piece of a prompt record; views into the record.
struct PromptPiece {
  std::string_view kind;  // "vantorel", "step", "direction", "diff", "file", "doc", "summary", "area", "clipboard"
  std::string_view name;  // the step's or direction's name, the file's path; empty for the others
  std::string_view text;
};

// The content pieces of `components`: usage document, step body, directions, diff, files,
// documents, summaries, area documents, clipboard, in that order.
std::vector<PromptPiece> content_pieces(const PromptComponents& components);

// The summed token counts of the content pieces, each counted on its own.
std::uint64_t token_count(const PromptComponents& components);

// A caller's own task appended to a rendered prompt in the task element.
std::string with_task(const std::string& prompt, const std::string& task);

}  // namespace vantorel::engine
