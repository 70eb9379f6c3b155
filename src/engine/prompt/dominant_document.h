// A prompt that is mostly one document (a changelog, a generated reference) says so, and
// how to leave that document out: the configuration's `exclude` names it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/prompt/components.h"

namespace vantorel::engine {

// The pattern of `exclude` that names the repository file `path` (relative, '/'-separated),
// written as an item of a YAML flow list: wildcard characters escaped, quoted when YAML
// would read it otherwise.
std::string exclude_item_for(std::string_view path);

// The note on the one document (of the repository's documents, area documents and named
// files) that takes more than half of a prompt of `prompt_tokens` tokens, with the line that
// leaves it out: "HISTORY.md is 88% of this prompt (15,000 tokens); leave it out with
// `exclude: [HISTORY.md]` in .vr/config.yaml". Absent when no document does.
std::optional<std::string> dominant_document_note(const PromptComponents& components, std::uint64_t prompt_tokens);

}  // namespace vantorel::engine
