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

struct JsonMember;

struct JsonNode {
  enum class Kind { null, boolean, integer, unsigned_integer, floating, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string string;
  std::vector<JsonNode> items;                              // array
  std::vector<JsonMember> members;                          // object, in order, repeats kept
};

struct JsonMember {
  std::string key;
  JsonNode value;
};

// The JSON value that starts at `text[from]`, and the offset just after it. Text after
// the value is not read. Fails with the parser's message.
struct JsonPrefix {
  JsonNode value;
  std::size_t end;
};
[[nodiscard]] std::expected<JsonPrefix, std::string> parse_json_prefix(std::string_view text, std::size_t from);

// `text` as one JSON value, with nothing but white space after it.
[[nodiscard]] std::expected<JsonNode, std::string> parse_json(std::string_view text);

// The members of an object named `key`, in order (more than one means a repeated field).
std::vector<const JsonNode*> members_named(const JsonNode& object, std::string_view key);

// A named field of an object for record readers: absent, or the one value; an error
// "duplicate field `{key}`" when given twice.
[[nodiscard]] std::expected<const JsonNode*, std::string> single_field(const JsonNode& object, std::string_view key);

}  // namespace vantorel::ops
