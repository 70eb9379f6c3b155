/*
 * Loads the reference vectors once from the build-defined JSON-lines file, one record per line,
 * and returns the build-defined rank file path.
 */
#include "engine/prompt/cl100k_vectors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace vantorel::engine::testing {

const std::vector<Cl100kVector>& cl100k_vectors() {
  static const std::vector<Cl100kVector> vectors = [] {
    std::vector<Cl100kVector> loaded;
    std::ifstream file(VANTOREL_CL100K_VECTORS);
    std::string line;
    while (std::getline(file, line)) {
      const auto record = nlohmann::json::parse(line, nullptr, false);
      // The first line that fails to parse ends the read.
      if (record.is_discarded()) break;
      loaded.push_back({record.at("kind"), record.at("text"), record.at("tokens")});
    }
    return loaded;
  }();
  // Runs on every call, so a short or unreadable file fails each test using the vectors.
  EXPECT_EQ(vectors.size(), 400u) << "cannot read " << VANTOREL_CL100K_VECTORS;
  return vectors;
}

const char* cl100k_rank_file() { return VANTOREL_CL100K_RANK_FILE; }

}  // namespace vantorel::engine::testing
