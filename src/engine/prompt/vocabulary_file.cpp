/*
 * Turns a rank file's text into token bytes indexed by rank. parse_rank_file cuts the text into
 * lines, reads the decimal rank after the first space, and decodes the Base64 before it through
 * decode_base64. It stores the bytes at that rank, growing the token vector and a parallel seen
 * vector together, and fails once all lines are read if any rank was left unseen.
 */
#include "engine/prompt/vocabulary_file.h"

#include <array>
#include <charconv>

namespace vantorel::engine {
namespace {

// Each byte's six-bit value, or -1 for bytes outside the alphabet; '=' is one of those, so
// decode_base64 counts padding before this lookup.
constexpr std::array<signed char, 256> base64_values = [] {
  std::array<signed char, 256> values{};
  values.fill(-1);
  const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  return values;
}();

VocabularyError line_error(std::size_t line, std::string_view what) {
  return VocabularyError{"rank file line " + std::to_string(line) + ": " + std::string(what)};
}

}  // namespace

std::expected<std::string, VocabularyError> decode_base64(std::string_view text) {
  // Empty text passes and decodes to an empty string, which parse_rank_file then refuses as an
  // empty token.
  if (text.size() % 4 != 0) return std::unexpected(VocabularyError{"base64 length is not a multiple of 4"});
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  // Four characters give 24 bits, pushed out as three bytes; after the loop, bits holds only the
  // short final group. Example: "QQ==" leaves bits 16 << 6 | 16 = 0x410, whose low four bits are
  // zero, so the one byte 0x41 follows.
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const int value = base64_values[static_cast<unsigned char>(text[i])];
    if (value < 0) return std::unexpected(VocabularyError{"invalid base64 character"});
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    if (i % 4 == 3) {
      bytes.push_back(static_cast<char>(bits >> 16));
      bytes.push_back(static_cast<char>(bits >> 8));
      bytes.push_back(static_cast<char>(bits));
      bits = 0;
    }
  }
  // One padding character leaves 18 bits (two bytes), two leave 12 bits (one byte); the
  // unused low bits must be zero, as standard encoders write them.
  if (padding == 1) {
    if ((bits & 0x3) != 0) return std::unexpected(VocabularyError{"non-canonical base64 padding"});
    bytes.push_back(static_cast<char>(bits >> 10));
    bytes.push_back(static_cast<char>(bits >> 2));
  } else if (padding == 2) {
    if ((bits & 0xF) != 0) return std::unexpected(VocabularyError{"non-canonical base64 padding"});
    bytes.push_back(static_cast<char>(bits >> 4));
  }
  return bytes;
}

std::expected<std::vector<std::string>, VocabularyError> parse_rank_file(std::string_view text) {
  std::vector<std::string> tokens;
  std::vector<bool> seen;
  std::size_t line_number = 0;
  // A last line without a newline is taken whole, and a final newline leaves nothing behind, so it
  // adds no line; an empty line elsewhere fails with no space.
  while (!text.empty()) {
    ++line_number;
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);

    // Only the first space splits the line, so a second space or a trailing carriage return fails
    // the rank check.
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::unexpected(line_error(line_number, "no space"));
    const std::string_view rank_text = line.substr(space + 1);
    std::uint32_t rank = 0;
    const auto [end, status] = std::from_chars(rank_text.data(), rank_text.data() + rank_text.size(), rank);
    if (status != std::errc{} || end != rank_text.data() + rank_text.size() || rank_text.empty())
      return std::unexpected(line_error(line_number, "rank is not a decimal number"));
    // Bounding the rank first also bounds the resize below to rank_limit entries, whatever rank
    // the text claims.
    if (rank >= rank_limit) return std::unexpected(line_error(line_number, "rank too large"));

    auto token = decode_base64(line.substr(0, space));
    if (!token) return std::unexpected(line_error(line_number, token.error().message));
    if (token->empty()) return std::unexpected(line_error(line_number, "empty token"));

    // Ranks may arrive in any order: lines with ranks 2, 0, 1 grow both vectors to three entries
    // on the first line.
    if (rank >= tokens.size()) {
      tokens.resize(rank + 1);
      seen.resize(rank + 1);
    }
    if (seen[rank]) return std::unexpected(line_error(line_number, "rank repeated"));
    seen[rank] = true;
    tokens[rank] = std::move(*token);
  }
  // Ranks 0 and 2 alone fail here, naming rank 1.
  for (std::size_t rank = 0; rank < seen.size(); ++rank)
    if (!seen[rank]) return std::unexpected(VocabularyError{"rank file: rank " + std::to_string(rank) + " missing"});
  // Reached only when the text is empty, since any parsed line stores a token.
  if (tokens.empty()) return std::unexpected(VocabularyError{"rank file: no tokens"});
  return tokens;
}

}  // namespace vantorel::engine
