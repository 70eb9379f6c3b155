// Lays out the lookup tables of a vocabulary as one block (see vocabulary_tables.h). Run
// at build time by the vocabulary generator; tests use it on small vocabularies.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "engine/prompt/vocabulary_tables.h"

namespace vantorel::engine {

// The table block of `tokens` (indexed by rank). Fails when a token is empty or repeated,
// when some single byte is not a token (every text must be encodable), or when there are
// too many tokens for 20-bit ranks.
[[nodiscard]] std::expected<std::string, VocabularyError> build_vocabulary_tables(
    const std::vector<std::string>& tokens);

}  // namespace vantorel::engine
