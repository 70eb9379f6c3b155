// Shell wildcard patterns as .gitignore rules use them, matched against '/'-separated
// paths: "*", "?" and "[...]" never match '/', while "**" between separators crosses
// them. Compiling never fails: a malformed pattern (an unclosed "[", an unknown
// "[:name:]" class, a trailing backslash) compiles to one that matches nothing.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::engine {

class WildcardPattern {
 public:
  // The start of `pattern` counts as a separator boundary for "**".
  static WildcardPattern compile(std::string_view pattern);

  // Whether the whole of `text` matches. Time is proportional to the pattern length
  // times the text length, whatever the pattern.
  bool matches(std::string_view text) const;

 private:
  enum class Kind : std::uint8_t {
    one_character,  // one byte of `accepted`
    star,           // any run of bytes other than '/', possibly empty
    any_sequence,   // any run of bytes, '/' included, possibly empty
    directories,    // nothing, or any run of bytes that ends with '/'
  };
  struct Token {
    Kind kind;
    std::bitset<256> accepted;
  };

  static WildcardPattern malformed();

  // The longest run of single bytes the pattern requires in a row: a text without it
  // cannot match.
  std::string longest_literal() const;

  // Adds the token of the run of asterisks at pattern[start]; returns where the pattern
  // continues.
  std::size_t add_asterisks(std::string_view pattern, std::size_t start);

  // Fills `row` with whether `token` followed by the later tokens matches each suffix of
  // `text`, given `later`: whether the later tokens alone match each suffix.
  static void fill_row(const Token& token, std::string_view text, const std::vector<char>& later,
                       std::vector<char>& row);

  std::vector<Token> tokens_;
  std::string required_;
  bool malformed_ = false;
};

}  // namespace vantorel::engine
