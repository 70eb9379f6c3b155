// Text helpers shared by every layer. None of them fails.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// Whether `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Whether `bytes` is well-formed UTF-8 without a NUL byte: text a program can take as an
// argument.
bool is_utf8_text(std::string_view bytes);

// `bytes` decoded as UTF-8 with every maximal invalid subsequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// `text` without leading and trailing Unicode white space (the White_Space property).
// Invalid UTF-8 at an end is kept.
std::string_view trim(std::string_view text);

// Whether `text` is empty or only white space.
bool is_blank(std::string_view text);

// Lines of `text`: split at "\n", a "\r" before it removed. A final line without "\n"
// counts; the empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

// The length of the longest prefix of `text` of at most `limit` bytes that does not end
// inside one of its UTF-8 sequences (continuation bytes at the cut are left out).
std::size_t utf8_prefix_within(std::string_view text, std::size_t limit);

// The number of bytes (0 to 3) at the end of `bytes` that begin a UTF-8 sequence the
// bytes do not complete: what a reader holds back until more bytes arrive.
std::size_t unfinished_utf8_tail(std::string_view bytes);

// Whether `text` begins with `prefix`.
inline bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

// The fields of a NUL-separated listing (git's -z output), empty ones included, without a
// field after a final NUL: "a\0\0b\0" gives "a", "", "b".
std::vector<std::string_view> nul_fields(std::string_view listing);

// The last `count` non-blank lines of `text`, each trimmed and cut to at most `line_bytes`
// (whole UTF-8 sequences), joined by "\n": what tells why a program failed without
// flooding a terminal.
std::string last_lines(std::string_view text, std::size_t count = 8, std::size_t line_bytes = 400);

// `number` in decimal with a "," between groups of three digits ("15,000"), as people
// read counts.
std::string with_separators(std::uint64_t number);

// `parts` joined by `separator`.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// `text` as a decimal integer of type T: digits, with a leading "+" (and "-" for signed
// types) accepted; absent when it is not one or does not fit T.
template <std::integral T>
std::optional<T> parse_integer(std::string_view text) {
  if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// parse_integer for the unsigned 64-bit counts git and gh print.
inline std::optional<std::uint64_t> parse_decimal(std::string_view text) { return parse_integer<std::uint64_t>(text); }

// `text` with ASCII letters in upper case.
std::string ascii_upper(std::string_view text);

// Number of Unicode scalar values in well-formed UTF-8 `text`.
std::size_t count_scalars(std::string_view text);

// Byte length of the first `count` scalar values of well-formed UTF-8 `text` (all of
// it when it has fewer).
std::size_t prefix_bytes_of_scalars(std::string_view text, std::size_t count);

}  // namespace vantorel
