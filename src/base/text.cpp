/*
 * UTF-8 checks and repair, white-space trimming, line and NUL splitting, and small formatting
 * helpers. Decoding goes through decode, which gives a valid sequence's length, or the negated
 * length of an invalid part. lossy_utf8 and trim branch on that sign. is_valid_utf8 skips ASCII a
 * word at a time and decodes only at high bytes. last_lines builds on split_lines, trim, is_blank
 * and utf8_prefix_within.
 */
#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace vantorel {
namespace {

// Length of the well-formed sequence starting at `at`, or the number of bytes (at least
// one) that form its maximal invalid subpart, negated.
Utf8Char decode(std::string_view bytes, std::size_t at) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  return decode_utf8(data + at, data + bytes.size());
}

int sequence_length(std::string_view bytes, std::size_t at) { return decode(bytes, at).length; }

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Documents and agent output are mostly ASCII: test 32 bytes at a time for a set high
    // bit (the compiler turns this into vector code), then eight.
    while (at + 32 <= bytes.size()) {
      std::uint64_t words[4];
      std::memcpy(words, bytes.data() + at, sizeof words);
      // The mask has the high bit of every byte, so any set bit marks a byte of 0x80 or above and
      // hands over to the slower loops below.
      if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) break;
      at += 32;
    }
    while (at + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + at, sizeof word);
      if (word & 0x8080808080808080ull) break;
      at += 8;
    }
    if (at >= bytes.size()) break;
    // The word loops stop at the start of a word with a high byte, or with fewer than eight bytes
    // left, so ASCII bytes there still step one at a time.
    if (static_cast<std::uint8_t>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const int length = sequence_length(bytes, at);
    if (length < 0) return false;
    at += length;
  }
  return true;
}

bool is_utf8_text(std::string_view bytes) {
  // memchr's vector search and the validator's ASCII fast path are quicker apart than one
  // loop testing both.
  return bytes.find('\0') == std::string_view::npos && is_valid_utf8(bytes);
}

std::string lossy_utf8(std::string_view bytes) {
  // Valid input is copied whole, without the per-sequence walk.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const int length = sequence_length(bytes, at);
    if (length > 0) {
      out.append(bytes.substr(at, length));
      at += length;
    } else {
      out.append("\xEF\xBF\xBD");
      // An invalid part is at least one byte long, so the loop always advances.
      at += -length;
    }
  }
  return out;
}

std::size_t utf8_prefix_within(std::string_view text, std::size_t limit) {
  if (limit >= text.size()) return text.size();
  std::size_t cut = limit;
  const auto continuation = [&](std::size_t i) { return (static_cast<std::uint8_t>(text[i]) & 0xC0) == 0x80; };
  while (cut > 0 && limit - cut < 3 && continuation(cut)) --cut;
  // cut stops on a lead byte at most three steps back; "ab" then a four-byte sequence, with limit
  // 5, steps 5, 4, 3, 2 and keeps "ab".
  return continuation(cut) ? limit : cut;  // not UTF-8 there: any cut is as good
}

std::size_t unfinished_utf8_tail(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const std::size_t at = bytes.size() - back;
    if ((static_cast<std::uint8_t>(bytes[at]) & 0xC0) == 0x80) continue;
    // A lead byte: unfinished when it and what follows are a valid start that runs off
    // the end.
    const std::uint8_t lead = static_cast<std::uint8_t>(bytes[at]);
    if (lead < 0xC2 || lead > 0xF4) return 0;
    const int length = sequence_length(bytes, at);
    // A valid start cut off by the end decodes as invalid over exactly the bytes present (a
    // three-byte lead plus one continuation gives -2 with back 2), so those are held back; any
    // other length is an error.
    return length == -static_cast<int>(back) ? back : 0;
  }
  return 0;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Char c = decode(text, begin);
    if (c.length < 0 || !is_white_space(c.code_point)) break;
    begin += c.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last sequence.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    // start lands on the nearest lead byte at most three bytes back; a sequence that is invalid or
    // does not end exactly at end stops the trim there.
    const Utf8Char c = decode(text, start);
    if (c.length <= 0 || start + c.length != end || !is_white_space(c.code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // Only a "\r" right before "\n" goes; one ending an unterminated last line stays.
    if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

std::vector<std::string_view> nul_fields(std::string_view listing) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < listing.size()) {
    // With no NUL left, min turns npos into size, so the last field runs to the end and start =
    // size + 1 ends the loop.
    const std::size_t end = std::min(listing.find('\0', start), listing.size());
    fields.push_back(listing.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

std::string with_separators(std::uint64_t number) {
  std::string digits = std::to_string(number);
  // Commas go in from the right: for 15000, at 5 inserts at 2, giving "15,000", and at 2 stops.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<std::uint8_t>(c) & 0xC0) != 0x80;
  return count;
}

std::size_t prefix_bytes_of_scalars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<std::uint8_t>(text[at]) & 0xC0) != 0x80) {
      // seen counts lead and ASCII bytes, so the byte where scalar number count (counting from
      // zero) begins is the prefix length.
      if (seen == count) return at;
      ++seen;
    }
  }
  return text.size();
}

std::string last_lines(std::string_view text, std::size_t count, std::size_t line_bytes) {
  std::vector<std::string_view> lines;
  for (const std::string_view line : split_lines(trim(text)))
    if (!is_blank(line)) lines.push_back(line);
  // Ten non-blank lines with count 8 start at index 2.
  const std::size_t first = lines.size() > count ? lines.size() - count : 0;
  std::string tail;
  for (std::size_t i = first; i < lines.size(); ++i) {
    std::string_view line = trim(lines[i]);
    // Only an overlong line is cut, and never inside a UTF-8 sequence.
    if (line.size() > line_bytes) line = line.substr(0, utf8_prefix_within(line, line_bytes));
    if (!tail.empty()) tail += '\n';
    tail.append(line);
  }
  return tail;
}

}  // namespace vantorel
