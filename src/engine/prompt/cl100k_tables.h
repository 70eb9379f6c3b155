// The cl100k_base table block, generated at build time from
// resources/cl100k_base.tiktoken (the published rank file) and embedded in the module.
#pragma once

#include <cstddef>
#include <span>

namespace vantorel::engine {

// The embedded block, 64-byte aligned; load it with VocabularyTables::load.
std::span<const std::byte> cl100k_table_block();

}  // namespace vantorel::engine
