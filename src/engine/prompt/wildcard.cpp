#include "engine/prompt/wildcard.h"

#include <optional>
#include <utility>

namespace vantorel::engine {
namespace {

using ByteSet = std::bitset<256>;

unsigned char byte_of(char c) { return static_cast<unsigned char>(c); }

ByteSet bytes_where(bool (*predicate)(unsigned char)) {
  ByteSet set;
  for (int b = 0; b < 256; ++b)
    if (predicate(static_cast<unsigned char>(b))) set.set(static_cast<std::size_t>(b));
  return set;
}

// ASCII only, so that the answer never depends on the process locale (the module runs
// inside an interpreter that may have set one). [:space:] leaves out \v and \f, as git
// does.
bool is_upper(unsigned char b) { return b >= 'A' && b <= 'Z'; }
bool is_lower(unsigned char b) { return b >= 'a' && b <= 'z'; }
bool is_alpha(unsigned char b) { return is_upper(b) || is_lower(b); }
bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }
bool is_alnum(unsigned char b) { return is_alpha(b) || is_digit(b); }
bool is_xdigit(unsigned char b) { return is_digit(b) || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F'); }
bool is_blank(unsigned char b) { return b == ' ' || b == '\t'; }
bool is_space(unsigned char b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }
bool is_cntrl(unsigned char b) { return b < 0x20 || b == 0x7F; }
bool is_print(unsigned char b) { return b >= 0x20 && b < 0x7F; }
bool is_graph(unsigned char b) { return b > 0x20 && b < 0x7F; }
bool is_punct(unsigned char b) { return is_graph(b) && !is_alnum(b); }

// The bytes of "[:name:]", or nothing for an unknown name.
std::optional<ByteSet> named_class(std::string_view name) {
  static const std::pair<std::string_view, bool (*)(unsigned char)> classes[] = {
      {"alnum", is_alnum}, {"alpha", is_alpha}, {"blank", is_blank}, {"cntrl", is_cntrl},
      {"digit", is_digit}, {"graph", is_graph}, {"lower", is_lower}, {"print", is_print},
      {"punct", is_punct}, {"space", is_space}, {"upper", is_upper}, {"xdigit", is_xdigit},
  };
  for (const auto& [class_name, predicate] : classes)
    if (class_name == name) return bytes_where(predicate);
  return std::nullopt;
}

// Parses the bracket expression that opens at pattern[position] ('['), leaving
// `position` just after its closing ']'. Nothing when it never closes or names an
// unknown class. '/' is never in the result: no bracket expression crosses a separator.
std::optional<ByteSet> parse_bracket(std::string_view pattern, std::size_t& position) {
  std::size_t at = position + 1;
  const bool negated = at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^');
  if (negated) ++at;
  ByteSet set;
  int range_start = -1;  // the last single byte when a '-' after it makes a range, else -1
  for (bool first = true;; first = false) {
    if (at >= pattern.size()) return std::nullopt;
    char c = pattern[at];
    if (c == ']' && !first) break;  // a ']' right after the opening is an ordinary byte
    if (c == '-' && range_start >= 0 && at + 1 < pattern.size() && pattern[at + 1] != ']') {
      ++at;
      if (pattern[at] == '\\' && ++at >= pattern.size()) return std::nullopt;
      for (int b = range_start; b <= byte_of(pattern[at]); ++b) set.set(static_cast<std::size_t>(b));
      range_start = -1;  // "a-c-e" is a range, then '-' and 'e' as themselves
      ++at;
      continue;
    }
    if (c == '[' && at + 1 < pattern.size() && pattern[at + 1] == ':') {
      const std::size_t name_start = at + 2;
      const std::size_t close = pattern.find(']', name_start);
      if (close == std::string_view::npos) return std::nullopt;
      if (close > name_start && pattern[close - 1] == ':') {
        const auto named = named_class(pattern.substr(name_start, close - 1 - name_start));
        if (!named) return std::nullopt;
        set |= *named;
        range_start = -1;
        at = close + 1;
        continue;
      }
      // No ":]" before the next ']': the '[' is an ordinary byte.
    }
    if (c == '\\') {
      if (++at >= pattern.size()) return std::nullopt;
      c = pattern[at];
    }
    set.set(byte_of(c));
    range_start = byte_of(c);
    ++at;
  }
  position = at + 1;
  if (negated) set.flip();
  set.reset('/');
  return set;
}

ByteSet single_byte(char c) {
  ByteSet set;
  set.set(byte_of(c));
  return set;
}

ByteSet any_byte_but_separator() {
  ByteSet set;
  set.set();
  set.reset('/');
  return set;
}

}  // namespace

WildcardPattern WildcardPattern::compile(std::string_view pattern) {
  WildcardPattern result;
  std::size_t at = 0;
  while (at < pattern.size()) {
    switch (pattern[at]) {
      case '*': at = result.add_asterisks(pattern, at); break;
      case '?':
        result.tokens_.push_back({Kind::one_character, any_byte_but_separator()});
        ++at;
        break;
      case '[': {
        const auto set = parse_bracket(pattern, at);
        if (!set) return malformed();
        result.tokens_.push_back({Kind::one_character, *set});
        break;
      }
      case '\\':
        if (at + 1 == pattern.size()) return malformed();
        result.tokens_.push_back({Kind::one_character, single_byte(pattern[at + 1])});
        at += 2;
        break;
      default: result.tokens_.push_back({Kind::one_character, single_byte(pattern[at])}); ++at;
    }
  }
  result.required_ = result.longest_literal();
  return result;
}

std::string WildcardPattern::longest_literal() const {
  std::string longest;
  std::string run;
  for (const Token& token : tokens_) {
    if (token.kind == Kind::one_character && token.accepted.count() == 1) {
      std::size_t byte = 0;
      while (!token.accepted[byte]) ++byte;
      run += static_cast<char>(byte);
      if (run.size() > longest.size()) longest = run;
    } else {
      run.clear();
    }
  }
  return longest;
}

std::size_t WildcardPattern::add_asterisks(std::string_view pattern, std::size_t start) {
  std::size_t end = start;
  while (end < pattern.size() && pattern[end] == '*') ++end;
  // Two or more asterisks cross separators only as a whole component; anywhere else
  // they act as one.
  const bool whole_component = end - start >= 2 && (start == 0 || pattern[start - 1] == '/');
  if (whole_component && end == pattern.size()) {
    tokens_.push_back({Kind::any_sequence, {}});
  } else if (whole_component && pattern[end] == '/') {
    tokens_.push_back({Kind::directories, {}});
    ++end;  // the separator belongs to the token, so that "a/**/b" matches "a/b"
  } else if (whole_component && pattern.substr(end, 2) == "\\/") {
    tokens_.push_back({Kind::any_sequence, {}});  // an escaped separator must be there: no "zero directories"
  } else {
    tokens_.push_back({Kind::star, {}});
  }
  return end;
}

WildcardPattern WildcardPattern::malformed() {
  WildcardPattern result;
  result.malformed_ = true;
  return result;
}

bool WildcardPattern::matches(std::string_view text) const {
  if (malformed_) return false;
  if (tokens_.empty()) return text.empty();
  // Most paths fail on a literal part of the pattern: one search says so before the
  // whole match is computed.
  if (!required_.empty() && text.find(required_) == std::string_view::npos) return false;
  // Dynamic programming from the last token back: `later[j]` says whether the tokens
  // after the current one match text[j..], so each token costs one pass over the text
  // and no pattern can make the match exponential.
  std::vector<char> later(text.size() + 1, 0);
  std::vector<char> row(text.size() + 1, 0);
  later[text.size()] = 1;
  for (auto token = tokens_.rbegin(); token != tokens_.rend(); ++token) {
    fill_row(*token, text, later, row);
    std::swap(later, row);
  }
  return later[0] != 0;
}

void WildcardPattern::fill_row(const Token& token, std::string_view text, const std::vector<char>& later,
                               std::vector<char>& row) {
  const std::size_t end = text.size();
  row[end] = token.kind == Kind::one_character ? 0 : later[end];
  bool separator_reaches_later = false;  // for `directories`: some '/' at or after j is followed by a match
  for (std::size_t j = end; j-- > 0;) {
    const char c = text[j];
    switch (token.kind) {
      case Kind::one_character: row[j] = token.accepted[byte_of(c)] && later[j + 1]; break;
      case Kind::star: row[j] = later[j] || (c != '/' && row[j + 1]); break;
      case Kind::any_sequence: row[j] = later[j] || row[j + 1]; break;
      case Kind::directories:
        separator_reaches_later = separator_reaches_later || (c == '/' && later[j + 1]);
        row[j] = later[j] || separator_reaches_later;
        break;
    }
  }
}

}  // namespace vantorel::engine
