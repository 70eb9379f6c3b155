// PCRE2 running the published cl100k_base pattern: the reference that the hand-written
// pre-splitter is checked against (tests and fuzzing only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel::testing {

inline constexpr const char* cl100k_pattern =
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";

// A compiled pattern with its match data.
class Pcre2Pattern {
 public:
  explicit Pcre2Pattern(const char* pattern);
  ~Pcre2Pattern();
  Pcre2Pattern(const Pcre2Pattern&) = delete;
  Pcre2Pattern& operator=(const Pcre2Pattern&) = delete;

  bool ok() const;
  // The match starting at or after `start`, as [begin, end) offsets; absent when none.
  std::optional<std::pair<std::size_t, std::size_t>> match(std::string_view text, std::size_t start) const;

 private:
  void* code_;
  void* match_;
};

// The pieces the reference cuts `text` (valid UTF-8) into, found one after another as the
// reference encoder finds them; a gap between matches shows as a piece of its own.
std::vector<std::string_view> oracle_pieces(std::string_view text);

// Whether both the oracle and utf8proc class `code_point` as the reference encoder does:
// assigned in both Unicode versions, and not one of the two characters where PCRE2's \s
// differs from the White_Space property (U+0085, U+180E).
bool oracle_agrees_on(char32_t code_point);

// `code_point` as UTF-8.
std::string utf8(char32_t code_point);

}  // namespace vantorel::testing
