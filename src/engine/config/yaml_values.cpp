/*
 * Types YAML scalars under the core schema and derives values, error descriptions and key
 * identities from them. kind_of is the hub: a standard tag is checked against the text, the
 * non-specific tag and non-plain styles give strings, and plain text is matched against null,
 * boolean, integer and float patterns in that order. describe, key_text, value_of and key_identity
 * all go through kind_of, so a tag changes how a key matches and compares.
 */
#include "engine/config/yaml_values.h"

#include <charconv>

namespace vantorel::yaml {
namespace {

constexpr std::string_view standard_prefix = "tag:yaml.org,2002:";

bool is_null_text(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

std::optional<bool> bool_text(std::string_view s) {
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  return std::nullopt;
}

bool all_of(std::string_view s, bool (*accept)(char)) {
  if (s.empty()) return false;
  for (char c : s)
    if (!accept(c)) return false;
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_integer_text(std::string_view s) {
  // Prefixed forms take no sign, so "-0x1" falls through to the decimal check and fails; a bare
  // "0x" fails because all_of rejects empty text.
  if (s.starts_with("0o")) return all_of(s.substr(2), is_octal);
  if (s.starts_with("0x")) return all_of(s.substr(2), is_hex);
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  return all_of(s, is_digit);
}

bool is_float_text(std::string_view s) {
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return true;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  if (s == ".inf" || s == ".Inf" || s == ".INF") return true;
  // [0-9]* ( \. [0-9]* )? ( [eE] [-+]? [0-9]+ )? with at least one digit before the exponent
  std::size_t i = 0, digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  // A digit is needed before or after the point, so "." and "e5" are not floats, while "1." and
  // ".5" are.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (!all_of(s.substr(i), is_digit)) return false;
    i = s.size();
  }
  return i == s.size();
}

Kind plain_kind(std::string_view s) {
  // Order matters: empty text is null first, and integers are tried before floats, so "12" is an
  // integer though is_float_text would accept it too.
  if (is_null_text(s)) return Kind::null;
  if (bool_text(s)) return Kind::boolean;
  if (is_integer_text(s)) return Kind::integer;
  if (is_float_text(s)) return Kind::floating;
  return Kind::string;
}

Kind scalar_kind(const Node& node) {
  const std::string_view tag = node.tag();
  const std::string_view text = node.text();
  if (tag == "!") return Kind::string;  // the non-specific tag
  if (tag.starts_with(standard_prefix)) {
    const std::string_view type = tag.substr(standard_prefix.size());
    if (type == "str") return Kind::string;
    if (type == "bool") return bool_text(text) ? Kind::boolean : Kind::invalid;
    if (type == "int") return is_integer_text(text) ? Kind::integer : Kind::invalid;
    // A !!float tag also accepts integer text, so "!!float 3" is floating.
    if (type == "float") return is_float_text(text) || is_integer_text(text) ? Kind::floating : Kind::invalid;
    if (type == "null") return is_null_text(text) ? Kind::null : Kind::invalid;
  }
  // Unknown tags, and standard tags naming no scalar type, fall through to typing by style and
  // text.
  if (node.style() != Style::plain) return Kind::string;  // quoted and block scalars
  return plain_kind(text);                                // untagged, or a tag we look through
}

}  // namespace

Kind kind_of(const Node& node) {
  switch (node.type()) {
    case Node::Type::scalar: return scalar_kind(node);
    case Node::Type::sequence: return Kind::sequence;
    case Node::Type::mapping: return Kind::mapping;
  }
  return Kind::invalid;
}

// Gives false for any text bool_text rejects, so the result only means something for a node of
// kind boolean.
bool boolean_of(const Node& node) { return bool_text(node.text()).value_or(false); }

Integer integer_of(const Node& node) {
  std::string_view s = node.text();
  Integer result;
  int base = 10;
  if (s.starts_with("0o")) {
    base = 8;
    s.remove_prefix(2);
  } else if (s.starts_with("0x")) {
    base = 16;
    s.remove_prefix(2);
  } else if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    result.negative = s[0] == '-';
    s.remove_prefix(1);
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  // The magnitude stays empty on overflow or trailing characters; for example
  // "18446744073709551616" (2^64) is out of range.
  if (error == std::errc() && end == s.data() + s.size()) result.magnitude = value;
  // Otherwise "-0" would keep its sign and become a different key from "0" in key_identity.
  if (result.magnitude == 0u) result.negative = false;  // -0 is zero
  return result;
}

std::string describe(const Node& node) {
  const std::string text(node.text());
  switch (kind_of(node)) {
    case Kind::null: return "null";
    case Kind::boolean: return "boolean `" + text + "`";
    case Kind::integer: return "integer `" + text + "`";
    case Kind::floating: return "floating point `" + text + "`";
    case Kind::string: return "string \"" + text + "\"";
    case Kind::sequence: return "a sequence";
    case Kind::mapping: return "a mapping";
    case Kind::invalid: return "`" + text + "` (does not fit its tag " + std::string(node.tag()) + ")";
  }
  return "a value";
}

std::optional<std::string> key_text(const Node& key) {
  // Only string kinds match, so a plain key 1 or true never matches a lookup for "1" or "true",
  // while "!!str 1" does.
  if (kind_of(key) != Kind::string) return std::nullopt;
  return std::string(key.text());
}

std::optional<Node> value_of(const Node& mapping, std::string_view key) {
  for (const auto& [entry_key, value] : mapping.entries())
    if (key_text(entry_key) == key) return value;
  return std::nullopt;
}

std::optional<std::string> key_identity(const Node& key) {
  const std::string text(key.text());
  switch (kind_of(key)) {
    case Kind::null: return "null";
    case Kind::boolean: return boolean_of(key) ? "bool true" : "bool false";
    case Kind::integer: {
      const Integer value = integer_of(key);
      // Integers beyond 64 bits keep their literal text, so "0x" and decimal spellings of the same
      // large value count as different keys.
      if (!value.magnitude) return "int " + text;
      // In range, "0x1", "0o1", "+1" and "1" all become "int 1".
      return std::string(value.negative ? "int -" : "int ") + std::to_string(*value.magnitude);
    }
    // Floats compare by text, so "1.0" and "1.00" are different keys.
    case Kind::floating: return "float " + text;
    case Kind::string: return "str " + text;
    case Kind::invalid: return "invalid " + std::string(key.tag()) + " " + text;
    case Kind::sequence:
    case Kind::mapping: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vantorel::yaml
