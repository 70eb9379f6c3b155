#include "ops/json_tree.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace vantorel::ops {
namespace {

// Builds a JsonNode from SAX events. `consumed` counts the characters the parser has
// read; the position right after the outermost value closes is where the value ends.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit TreeBuilder(const std::size_t& consumed) : consumed_(consumed) {}

  bool null() override { return add(JsonNode{}); }
  bool boolean(bool value) override {
    JsonNode node{.kind = JsonNode::Kind::boolean};
    node.boolean = value;
    return add(std::move(node));
  }
  bool number_integer(number_integer_t value) override {
    JsonNode node{.kind = JsonNode::Kind::integer};
    node.integer = value;
    return add(std::move(node));
  }
  bool number_unsigned(number_unsigned_t value) override {
    JsonNode node{.kind = JsonNode::Kind::unsigned_integer};
    node.unsigned_integer = value;
    return add(std::move(node));
  }
  bool number_float(number_float_t value, const string_t&) override {
    JsonNode node{.kind = JsonNode::Kind::floating};
    node.floating = value;
    return add(std::move(node));
  }
  bool string(string_t& value) override {
    JsonNode node{.kind = JsonNode::Kind::string};
    node.string = std::move(value);
    return add(std::move(node));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    open_starts_.push_back(consumed_ - 1);  // the "{" was the last character read
    return open(JsonNode::Kind::object);
  }
  bool key(string_t& value) override {
    pending_key_ = std::move(value);
    return true;
  }
  bool end_object() override {
    open_starts_.pop_back();
    return close();
  }
  bool start_array(std::size_t) override { return open(JsonNode::Kind::array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    error_ = error.what();
    return false;
  }

  std::optional<JsonNode>& root() { return root_; }
  const std::string& error() const { return error_; }
  const std::vector<std::size_t>& open_starts() const { return open_starts_; }
  bool too_deep() const { return too_deep_; }
  std::size_t end() const { return end_; }

 private:
  // Places a finished value in its parent, or makes it the root.
  bool add(JsonNode node) {
    if (open_.empty()) {
      root_ = std::move(node);
      end_ = consumed_;
      return true;
    }
    JsonNode& parent = *open_.back();
    if (parent.kind == JsonNode::Kind::object)
      parent.members.push_back(JsonMember{std::move(pending_key_), std::move(node)});
    else
      parent.items.push_back(std::move(node));
    return true;
  }

  bool open(JsonNode::Kind kind) {
    // Deeper trees would take the stack with them when they are destroyed; messages and
    // pull-request lists are a few levels deep.
    if (open_.size() >= max_json_depth) {
      error_ = "JSON nested deeper than " + std::to_string(max_json_depth) + " levels";
      too_deep_ = true;
      return false;
    }
    JsonNode* node = nullptr;
    if (open_.empty()) {
      root_ = JsonNode{.kind = kind};
      node = &*root_;
    } else {
      JsonNode& parent = *open_.back();
      if (parent.kind == JsonNode::Kind::object) {
        parent.members.push_back(JsonMember{std::move(pending_key_), JsonNode{.kind = kind}});
        node = &parent.members.back().value;
      } else {
        parent.items.push_back(JsonNode{.kind = kind});
        node = &parent.items.back();
      }
    }
    open_.push_back(node);  // children are only appended to the innermost open node, so this stays valid
    return true;
  }

  bool close() {
    open_.pop_back();
    if (open_.empty()) end_ = consumed_;
    return true;
  }

  const std::size_t& consumed_;
  std::optional<JsonNode> root_;
  std::vector<JsonNode*> open_;
  std::vector<std::size_t> open_starts_;  // offsets of the open objects, from the start
  std::string pending_key_;
  std::string error_;
  bool too_deep_ = false;
  std::size_t end_ = 0;
};

// A character iterator that counts how far the parser has read.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, std::size_t* consumed) : at_(at), consumed_(consumed) {}
  const char& operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    ++*consumed_;
    return *this;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  std::size_t* consumed_;
};

bool is_number(JsonNode::Kind kind) {
  return kind == JsonNode::Kind::integer || kind == JsonNode::Kind::unsigned_integer ||
         kind == JsonNode::Kind::floating;
}

std::expected<JsonPrefix, JsonPrefixError> parse_from(std::string_view text, std::size_t from, bool whole) {
  from = std::min(from, text.size());  // past the end there is only an empty input
  std::size_t consumed = 0;
  TreeBuilder builder(consumed);
  const char* begin = text.data() + from;
  const char* end = text.data() + text.size();
  const bool parsed = nlohmann::json::sax_parse(CountingIterator(begin, &consumed), CountingIterator(end, &consumed),
                                                &builder, nlohmann::json::input_format_t::json, whole);
  if (!parsed || !builder.root()) {
    JsonPrefixError error{builder.error().empty() ? "invalid JSON" : builder.error(), {}};
    // A parse stopped for depth tells nothing of parses that start deeper.
    if (!builder.too_deep())
      for (const std::size_t start : builder.open_starts()) error.open_objects.push_back(from + start);
    return std::unexpected(std::move(error));
  }
  std::size_t value_end = from + builder.end();
  // The lexer learns that a number has ended by reading the character after it, which is
  // counted but not part of the value; a number always ends with a digit.
  const char last = text[value_end - 1];
  if (is_number(builder.root()->kind) && (last < '0' || last > '9')) --value_end;
  return JsonPrefix{std::move(*builder.root()), value_end};
}

}  // namespace

std::expected<JsonPrefix, JsonPrefixError> parse_json_prefix(std::string_view text, std::size_t from) {
  return parse_from(text, from, false);
}

std::expected<JsonNode, std::string> parse_json(std::string_view text) {
  auto parsed = parse_from(text, 0, true);
  if (!parsed) return std::unexpected(parsed.error().message);
  return std::move(parsed->value);
}

std::vector<const JsonNode*> members_named(const JsonNode& object, std::string_view key) {
  std::vector<const JsonNode*> found;
  for (const auto& [name, value] : object.members)
    if (name == key) found.push_back(&value);
  return found;
}

std::expected<const JsonNode*, std::string> single_field(const JsonNode& object, std::string_view key) {
  const auto found = members_named(object, key);
  if (found.size() > 1) return std::unexpected("duplicate field `" + std::string(key) + "`");
  return found.empty() ? nullptr : found.front();
}

}  // namespace vantorel::ops
