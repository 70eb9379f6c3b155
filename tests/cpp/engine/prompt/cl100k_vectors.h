// The reference vectors of tests/data/cl100k-vectors.jsonl: texts with the token count
// the reference encoder gives them (encoded as ordinary text).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantorel::engine::testing {

struct Cl100kVector {
  std::string kind;
  std::string text;
  std::uint64_t tokens;
};

// All vectors, in file order; empty (with a test failure) when the file cannot be read.
const std::vector<Cl100kVector>& cl100k_vectors();

// Path of the published rank file in the source tree.
const char* cl100k_rank_file();

}  // namespace vantorel::engine::testing
