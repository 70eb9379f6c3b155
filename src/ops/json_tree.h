// A small JSON tree that keeps every member of an object in order, repeated keys
// included, so that readers can refuse a field given twice. Parsed with nlohmann/json's
// SAX interface, which also tells where a value ends inside a longer text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel::ops {

// Values nested deeper than this are refused.
inline constexpr std::size_t max_json_depth = 128;

struct JsonMember;

struct JsonNode {
  enum class Kind { null, boolean, integer, unsigned_integer, floating, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string string;
  std::vector<JsonNode> items;      // array
  std::vector<JsonMember> members;  // object, in order, repeats kept
};

struct JsonMember {
  std::string key;
  JsonNode value;
};

// The JSON value that starts at `text[from]`, and the offset just after it. Text after
// the value is not read.
struct JsonPrefix {
  JsonNode value;
  std::size_t end;
};

// Why a prefix did not parse: the parser's message, and the offsets of the objects that
// were still open where it failed. A parse starting at any of those fails the same way,
// since the same tokens follow in the same nesting.
struct JsonPrefixError {
  std::string message;
  std::vector<std::size_t> open_objects;
};
[[nodiscard]] std::expected<JsonPrefix, JsonPrefixError> parse_json_prefix(std::string_view text, std::size_t from);

// `text` as one JSON value, with nothing but white space after it.
[[nodiscard]] std::expected<JsonNode, std::string> parse_json(std::string_view text);

// The members of an object named `key`, in order (more than one means a repeated field).
std::vector<const JsonNode*> members_named(const JsonNode& object, std::string_view key);

// A named field of an object for record readers: absent, or the one value; an error
// "duplicate field `{key}`" when given twice.
[[nodiscard]] std::expected<const JsonNode*, std::string> single_field(const JsonNode& object, std::string_view key);

}  // namespace vantorel::ops
