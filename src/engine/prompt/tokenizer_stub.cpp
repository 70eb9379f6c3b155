/*
 * Counts tokens as byte length divided by three, at least 1.
 */
#include "engine/prompt/tokenizer.h"
namespace vantorel::engine {
std::uint64_t count_tokens(std::string_view text) { return text.size() / 3 > 1 ? text.size() / 3 : 1; }
}
