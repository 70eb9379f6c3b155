// The published rank file format of byte-pair-encoding vocabularies: one line per token,
// the token's bytes in standard Base64 (with padding), one space, its rank in decimal.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "engine/prompt/vocabulary_tables.h"

namespace vantorel::engine {

// The tokens of a rank file, indexed by rank. Fails, naming the line, when a line is
// malformed, a token is empty, or the ranks are not exactly 0 to count - 1 (each once).
// A final newline is optional.
[[nodiscard]] std::expected<std::vector<std::string>, VocabularyError> parse_rank_file(std::string_view text);

// `text` decoded from standard Base64 with padding; fails when it is not that.
[[nodiscard]] std::expected<std::string, VocabularyError> decode_base64(std::string_view text);

}  // namespace vantorel::engine
