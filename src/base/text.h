// Text helpers shared by every layer. None of them fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// Whether `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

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

// `parts` joined by `separator`.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// `text` as an unsigned decimal (a leading "+" accepted); absent when it is not one or
// does not fit 64 bits.
std::optional<std::uint64_t> parse_decimal(std::string_view text);

// `text` with ASCII letters in upper case.
std::string ascii_upper(std::string_view text);

// Number of Unicode scalar values in well-formed UTF-8 `text`.
std::size_t count_scalars(std::string_view text);

// Byte length of the first `count` scalar values of well-formed UTF-8 `text` (all of
// it when it has fewer).
std::size_t prefix_bytes_of_scalars(std::string_view text, std::size_t count);

}  // namespace vantorel
