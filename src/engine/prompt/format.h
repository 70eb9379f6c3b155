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
  std::string_view kind;    // "usage", "document", "summary", "area", "direction", "step", "diff", "file",
                            // "working changes", "review", "clipboard", "standard input"
  std::string_view name;    // a document's path, the direction's or step's name; empty for the others
  std::string_view detail;  // a document's source, a direction's file, the diff's tier; may be empty
  std::string_view text;
};

// The content pieces of `components` in the order the prompt renders them: the usage
// document, documents, summaries, area documents, directions, step, diff, files,
// working changes, review, clipboard, standard input. The sentences around them carry no content and are not pieces.
std::vector<PromptPiece> content_pieces(const PromptComponents& components);

// The summed token counts of the content pieces, each counted on its own.
std::uint64_t token_count(const PromptComponents& components);

// A caller's own task appended to a rendered prompt in the task element.
std::string with_task(const std::string& prompt, const std::string& task);

}  // namespace vantorel::engine
