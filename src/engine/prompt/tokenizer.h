// Token counting with the cl100k_base vocabulary, the one measure of prompt size.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantorel::engine {

// Number of cl100k_base tokens of `text` encoded as ordinary text (special-token markers
// such as "<|endoftext|>" count as the plain text they are), at least 1: the empty text
// counts 1. Never fails. The tokenizer is built on the first call in the process (under
// a one-time guard) and then shared read-only, so calls may run on several threads at
// once. Should the embedded vocabulary fail to load, every call returns the estimate
// below instead. Invalid UTF-8 is counted as pre_split.h describes.
std::uint64_t count_tokens(std::string_view text);

// The count without a vocabulary: the text's length in bytes divided by 3, at least 1.
std::uint64_t estimate_tokens(std::string_view text);

class VocabularyTables;

// What count_tokens does, with the given tables, or with none (the estimate).
std::uint64_t count_tokens_with(const VocabularyTables* tables, std::string_view text);

}  // namespace vantorel::engine
