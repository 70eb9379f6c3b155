// Build-time generator: reads a published rank file and writes the table block that the
// module embeds (see vocabulary_tables.h). Usage: make_vocabulary_tables RANK_FILE OUTPUT
// The block uses the build machine's byte order; its header's magic number makes a
// block of the other order fail to load (counting then falls back to an estimate).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "engine/prompt/vocabulary_file.h"
#include "engine/prompt/vocabulary_tables_builder.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "make_vocabulary_tables: %s\n", message.c_str());
  return 1;
}

// Loads the block as the module will and looks every token up again.
bool round_trips(const std::string& block, const std::vector<std::string>& tokens) {
  // A heap-allocated std::string is aligned for any scalar, as the header needs.
  const auto tables = vantorel::engine::VocabularyTables::load(std::as_bytes(std::span(block.data(), block.size())));
  if (!tables) return false;
  for (std::uint32_t rank = 0; rank < tokens.size(); ++rank)
    if (tables->find(tokens[rank]) != rank || tables->token(rank) != tokens[rank]) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: make_vocabulary_tables RANK_FILE OUTPUT");
  std::ifstream input(argv[1], std::ios::binary);
  if (!input) return fail(std::string("cannot read ") + argv[1]);
  const std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());

  const auto tokens = vantorel::engine::parse_rank_file(text);
  if (!tokens) return fail(tokens.error().message);
  const auto block = vantorel::engine::build_vocabulary_tables(*tokens);
  if (!block) return fail(block.error().message);
  if (!round_trips(*block, *tokens)) return fail("the tables do not find their own tokens");

  std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
  output.write(block->data(), static_cast<std::streamsize>(block->size()));
  output.close();
  if (!output) return fail(std::string("cannot write ") + argv[2]);
  return 0;
}
