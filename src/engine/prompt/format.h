// Rendering and sizing of a prompt record.
#pragma once

#include <cstdint>
#include <string>

#include "engine/prompt/components.h"

namespace vantorel::engine {

// The prompt text: each present part in its fixed section, sections separated by a blank
// line, every part wrapped in its vr: element.
std::string format_prompt(const PromptComponents& components);

// The summed token counts of the content pieces (usage document, step body, directions,
// diff, files, documents, summaries, area documents, clipboard), each counted on its own.
std::uint64_t token_count(const PromptComponents& components);

// A caller's own task appended to a rendered prompt in the task element.
std::string with_task(const std::string& prompt, const std::string& task);

}  // namespace vantorel::engine
