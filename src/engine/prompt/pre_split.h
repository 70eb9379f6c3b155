// The pre-splitting of cl100k_base: text is cut into pieces, each encoded on its own, as
// the published pattern
//   (?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+
// cuts it, matched repeatedly with leftmost-first alternation. Written by hand over
// Unicode general categories (ASCII through a table), not run as a regex.
//
// Classes: \s is the White_Space property; \p{L} is Lu Ll Lt Lm Lo; \p{N} is Nd Nl No;
// (?i:...) folds case as Unicode simple case folding does, so U+017F (long s) matches s.
//
// Invalid UTF-8 (which Python text never holds) is accepted: each byte that does not
// begin a well-formed sequence is a character of its own that is neither space, letter
// nor number, like punctuation. The pieces always cover the text exactly.
//
// The scanner is inline because the token counter runs it once per piece, millions of
// times a second; only characters beyond ASCII leave this header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace vantorel::engine {

// The end of the piece that starts at `begin` (which must be before `end`). Never
// returns `begin`: every piece holds at least one character.
inline const unsigned char* cl100k_piece_end(const unsigned char* begin, const unsigned char* end);

// The pieces of `text`, in order.
std::vector<std::string_view> cl100k_pieces(std::string_view text);

namespace pre_split {

// What the pattern distinguishes about one character. CR and LF are white space with a
// role of their own.
enum class CharClass : std::uint8_t { letter, number, space, newline, other };

struct Char {
  CharClass kind;
  std::uint8_t size;  // bytes
};

// A character that is not ASCII (its first byte is 0x80 or above): a well-formed sequence
// of two to four bytes, or a single invalid byte.
Char decode_multibyte(const unsigned char* p, const unsigned char* end);

inline constexpr std::array<CharClass, 128> ascii_classes = [] {
  std::array<CharClass, 128> classes{};
  classes.fill(CharClass::other);
  for (int c = 'a'; c <= 'z'; ++c) classes[c] = CharClass::letter;
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] = CharClass::letter;
  for (int c = '0'; c <= '9'; ++c) classes[c] = CharClass::number;
  for (int c : {'\t', '\v', '\f', ' '}) classes[c] = CharClass::space;
  classes['\r'] = classes['\n'] = CharClass::newline;
  return classes;
}();

inline Char char_at(const unsigned char* p, const unsigned char* end) {
  if (*p < 0x80) [[likely]]
    return {ascii_classes[*p], 1};
  return decode_multibyte(p, end);
}

// Eight bytes at a time: a run's end is then found with one well-predicted branch for
// most runs, where a byte loop would mispredict its exit once per run.
inline std::uint64_t load_word(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

inline constexpr std::uint64_t byte_ones = 0x0101010101010101ull;
inline constexpr std::uint64_t high_bits = byte_ones * 0x80;

// The high bit of each byte of `word` that is below 0x80 and strictly between `low` and
// `high` (0 <= low <= 127, high <= 128); no carry crosses a byte.
inline constexpr std::uint64_t bytes_between(std::uint64_t word, std::uint64_t low, std::uint64_t high) {
  const std::uint64_t seven_bits = word & (byte_ones * 127);
  return (byte_ones * (127 + high) - seven_bits) & ~word & (seven_bits + byte_ones * (127 - low)) & high_bits;
}

// High bits of the bytes that are not ASCII letters (setting bit 5 maps A-Z onto a-z).
inline constexpr std::uint64_t non_letters(std::uint64_t word) {
  return ~bytes_between(word | (byte_ones * 0x20), 0x60, 0x7B) & high_bits;
}

// High bits of the bytes that are not U+0020.
inline constexpr std::uint64_t non_spaces(std::uint64_t word) {
  const std::uint64_t differences = word ^ (byte_ones * ' ');
  return (((differences & (byte_ones * 0x7F)) + byte_ones * 0x7F) | differences) & high_bits;
}

// Bytes before the first byte flagged in `flags` (a non-zero mask of high bits).
inline std::size_t bytes_before(std::uint64_t flags) { return static_cast<std::size_t>(__builtin_ctzll(flags)) / 8; }

// Skips characters of class `kind`; ASCII ones by table (letters a word at a time).
template <CharClass kind>
inline const unsigned char* skip_class(const unsigned char* p, const unsigned char* end) {
  for (;;) {
    if (kind == CharClass::letter && end - p >= 8) {
      const std::uint64_t stops = non_letters(load_word(p));
      if (stops == 0) {
        p += 8;
        continue;
      }
      p += bytes_before(stops);
    } else {
      while (p < end && *p < 0x80 && ascii_classes[*p] == kind) ++p;
    }
    if (p == end || *p < 0x80) return p;
    const Char c = decode_multibyte(p, end);
    if (c.kind != kind) return p;
    p += c.size;
  }
}

// [^\s\p{L}\p{N}]+[\r\n]* after its first character.
inline const unsigned char* skip_others_then_newlines(const unsigned char* p, const unsigned char* end) {
  p = skip_class<CharClass::other>(p, end);
  while (p < end && (*p == '\r' || *p == '\n')) ++p;
  return p;
}

// \p{N}{1,3} after its first number.
inline const unsigned char* skip_numbers(const unsigned char* p, const unsigned char* end) {
  for (int more = 0; more < 2 && p < end; ++more) {
    const Char c = char_at(p, end);
    if (c.kind != CharClass::number) break;
    p += c.size;
  }
  return p;
}

// The end of (?i:'s|'t|'re|'ve|'m|'ll|'d) after the apostrophe at p[-1], or nullptr.
// Only U+017F folds onto one of these ASCII letters besides their capitals.
inline const unsigned char* contraction_end(const unsigned char* p, const unsigned char* end) {
  if (p == end) return nullptr;
  const auto lower = [](unsigned char byte) { return static_cast<unsigned char>(byte | 0x20); };
  const bool has_second = end - p >= 2;
  switch (lower(*p)) {
    case 's':
    case 't':
    case 'm':
    case 'd': return p + 1;
    case 'r':
    case 'v': return has_second && lower(p[1]) == 'e' ? p + 2 : nullptr;
    case 'l': return has_second && lower(p[1]) == 'l' ? p + 2 : nullptr;
    default: return has_second && p[0] == 0xC5 && p[1] == 0xBF ? p + 2 : nullptr;
  }
}

// How a piece goes on after its first character, when that character is ASCII, as its
// first byte and the class of the second character decide:
//   letters      \p{L}+ up to the end of the letters after the first character (a letter,
//                or the optional prefix of [^\r\n\p{L}\p{N}]?\p{L}+ before a letter);
//   others       [^\s\p{L}\p{N}]+[\r\n]* after the first character (punctuation, or
//                U+0020 before punctuation);
//   white_space  the white-space alternatives;
//   numbers      \p{N}{1,3};
//   apostrophe   a contraction if one follows, else as letters or others.
enum class Start : std::uint8_t { letters, others, white_space, numbers, apostrophe };

inline constexpr std::size_t no_second = 5;  // the second "class" when the text ends

inline constexpr auto ascii_starts = [] {
  std::array<std::array<Start, no_second + 1>, 128> table{};
  for (std::size_t byte = 0; byte < 128; ++byte) {
    for (std::size_t second = 0; second <= no_second; ++second) {
      const bool letter_next = second == static_cast<std::size_t>(CharClass::letter);
      const bool other_next = second == static_cast<std::size_t>(CharClass::other);
      Start start = Start::others;
      switch (ascii_classes[byte]) {
        case CharClass::letter: start = Start::letters; break;
        case CharClass::number: start = Start::numbers; break;
        case CharClass::newline: start = Start::white_space; break;
        case CharClass::space:
          start = letter_next ? Start::letters : byte == ' ' && other_next ? Start::others : Start::white_space;
          break;
        case CharClass::other:
          start = byte == '\'' ? Start::apostrophe : letter_next ? Start::letters : Start::others;
          break;
      }
      table[byte][second] = start;
    }
  }
  return table;
}();

// The last three alternatives, for a run of white space that starts at `begin`:
//   \s*[\r\n]+   up to and including the run's last CR or LF, if it has one;
//   \s+(?!\S)    else the run, less its last character when a non-space follows;
//   \s+          else (a single character before a non-space) that character.
inline const unsigned char* white_space_piece(const unsigned char* begin, const unsigned char* end) {
  const unsigned char* p = begin;
  const unsigned char* last_start = begin;
  const unsigned char* after_newline = nullptr;
  while (p < end) {
    if (*p == ' ' && end - p >= 8) {  // indentation: spaces a word at a time
      const std::uint64_t stops = non_spaces(load_word(p));
      const std::size_t spaces = stops == 0 ? 8 : bytes_before(stops);
      last_start = p + spaces - 1;
      p += spaces;
      continue;
    }
    const Char c = char_at(p, end);
    if (c.kind != CharClass::space && c.kind != CharClass::newline) break;
    last_start = p;
    p += c.size;
    if (c.kind == CharClass::newline) after_newline = p;
  }
  if (after_newline != nullptr) return after_newline;
  if (p == end || last_start == begin) return p;
  return last_start;
}

}  // namespace pre_split

inline const unsigned char* cl100k_piece_end(const unsigned char* begin, const unsigned char* end) {
  using namespace pre_split;
  const unsigned char* next = begin + 1;
  if (*begin < 0x80) [[likely]] {
    // One table lookup decides what a chain of tests would, with fewer branches to
    // mispredict; the tests go in order of frequency in ordinary text.
    const std::size_t second = next < end ? static_cast<std::size_t>(char_at(next, end).kind) : no_second;
    const Start start = ascii_starts[*begin][second];
    if (start == Start::letters) return skip_class<CharClass::letter>(next, end);
    if (start == Start::others) return skip_others_then_newlines(next, end);
    if (start == Start::white_space) return white_space_piece(begin, end);
    if (start == Start::numbers) return skip_numbers(next, end);
    if (const unsigned char* contraction = contraction_end(next, end)) return contraction;
    if (second == static_cast<std::size_t>(CharClass::letter)) return skip_class<CharClass::letter>(next, end);
    return skip_others_then_newlines(next, end);
  }
  // A first character beyond ASCII: never U+0020, an apostrophe, CR or LF. White space
  // and other characters take a letter after them as the prefix of \p{L}+.
  const Char first = decode_multibyte(begin, end);
  next = begin + first.size;
  if (first.kind == CharClass::letter) return skip_class<CharClass::letter>(next, end);
  if (first.kind == CharClass::number) return skip_numbers(next, end);
  if (next < end && char_at(next, end).kind == CharClass::letter) return skip_class<CharClass::letter>(next, end);
  if (first.kind == CharClass::space) return white_space_piece(begin, end);
  return skip_others_then_newlines(next, end);
}

}  // namespace vantorel::engine
