// TEMPORARY STUB (not committed): replaced by the tokenizer branch.
#pragma once
#include <cstdint>
#include <string_view>
namespace vantorel::engine {
std::uint64_t count_tokens(std::string_view text);
}
