#include "engine/config/yaml_values.h"

#include <charconv>
#include <exception>
#include <sstream>

#include <yaml-cpp/eventhandler.h>
#include <vector>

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
  if (is_null_text(s)) return Kind::null;
  if (bool_text(s)) return Kind::boolean;
  if (is_integer_text(s)) return Kind::integer;
  if (is_float_text(s)) return Kind::floating;
  return Kind::string;
}

Kind scalar_kind(const YAML::Node& node) {
  const std::string& tag = node.Tag();
  const std::string& text = node.Scalar();
  if (tag == "!") return Kind::string;  // quoted, or the non-specific tag
  if (tag.starts_with(standard_prefix)) {
    const std::string_view type = std::string_view(tag).substr(standard_prefix.size());
    if (type == "str") return Kind::string;
    if (type == "bool") return bool_text(text) ? Kind::boolean : Kind::invalid;
    if (type == "int") return is_integer_text(text) ? Kind::integer : Kind::invalid;
    if (type == "float") return is_float_text(text) || is_integer_text(text) ? Kind::floating : Kind::invalid;
    if (type == "null") return is_null_text(text) ? Kind::null : Kind::invalid;
  }
  return plain_kind(text);  // plain ("?") or a tag we look through
}

// Parser events of a document that is only being counted.
class IgnoreEvents : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

}  // namespace

Kind kind_of(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
      return Kind::null;
    case YAML::NodeType::Scalar:
      return scalar_kind(node);
    case YAML::NodeType::Sequence:
      return Kind::sequence;
    case YAML::NodeType::Map:
      return Kind::mapping;
  }
  return Kind::invalid;
}

bool boolean_of(const YAML::Node& node) { return bool_text(node.Scalar()).value_or(false); }

Integer integer_of(const YAML::Node& node) {
  std::string_view s = node.Scalar();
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
  if (error == std::errc() && end == s.data() + s.size()) result.magnitude = value;
  if (result.magnitude == 0u) result.negative = false;  // -0 is zero
  return result;
}

std::string describe(const YAML::Node& node) {
  switch (kind_of(node)) {
    case Kind::null: return "null";
    case Kind::boolean: return "boolean `" + node.Scalar() + "`";
    case Kind::integer: return "integer `" + node.Scalar() + "`";
    case Kind::floating: return "floating point `" + node.Scalar() + "`";
    case Kind::string: return "string \"" + node.Scalar() + "\"";
    case Kind::sequence: return "a sequence";
    case Kind::mapping: return "a mapping";
    case Kind::invalid: return "`" + node.Scalar() + "` (does not fit its tag " + node.Tag() + ")";
  }
  return "a value";
}

std::optional<std::string> key_text(const YAML::Node& key) {
  if (kind_of(key) != Kind::string) return std::nullopt;
  return key.Scalar();
}

std::expected<YAML::Node, std::string> load_document(const std::string& text) {
  try {
    // Count the documents first, stopping at two: YAML::LoadAll can loop forever on some
    // malformed input, producing empty documents one after another.
    std::istringstream stream(text);
    YAML::Parser parser(stream);
    IgnoreEvents ignore;
    int documents = 0;
    while (documents < 2 && parser.HandleNextDocument(ignore)) ++documents;
    if (documents == 0) return YAML::Node(YAML::NodeType::Null);
    if (documents > 1)
      return std::unexpected("deserializing from YAML containing more than one document is not supported");
    return YAML::Load(text);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace vantorel::yaml
