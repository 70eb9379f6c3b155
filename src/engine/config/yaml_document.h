// A strict YAML reader: libfyaml's event parser (YAML 1.2, conforming) builds a small
// read-only tree. Anything that is not at most one well-formed document is refused.
// Aliases share the node of their anchor instead of copying it, so an alias bomb costs
// nothing and a recursive alias is harmless; nesting is limited; the keys of a mapping
// are unique. Typing of scalars lives in yaml_values.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel::yaml {

struct Document;

// Collections nested deeper than this are refused; real files nest a few levels.
inline constexpr std::size_t depth_limit = 64;

// Longer texts are refused. Real ones are a few hundred bytes, and libfyaml reads a flow
// collection that starts a line to its end before it reports anything, at some 350 bytes
// of memory per byte of input.
inline constexpr std::size_t size_limit = 1 << 20;

// How a scalar was written: plain text is typed by its content, the others are text.
enum class Style : std::uint8_t { plain, single_quoted, double_quoted, literal, folded };

// A node of a parsed document. Copies are cheap and keep the document alive.
class Node {
 public:
  enum class Type : std::uint8_t { scalar, sequence, mapping };

  Type type() const;
  // Scalar content with escapes and folding applied; empty for collections.
  std::string_view text() const;
  Style style() const;
  // The resolved tag ("tag:yaml.org,2002:str", "!local", "!" for the non-specific tag);
  // empty when the node has none.
  std::string_view tag() const;
  // One-based position where the node starts.
  int line() const;
  int column() const;

  // Items of a sequence; empty for other types.
  std::vector<Node> items() const;
  // Key and value pairs of a mapping in document order; empty for other types.
  std::vector<std::pair<Node, Node>> entries() const;

 private:
  friend class DocumentBuilder;
  Node(std::shared_ptr<const Document> document, std::uint32_t index) : document_(std::move(document)), index_(index) {}

  std::shared_ptr<const Document> document_;
  std::uint32_t index_;
};

// Reads `text` as at most one YAML document; an empty stream (or one of comments only)
// is a null scalar. Fails with "error at line L, column C: {reason}": a character YAML
// does not allow (a control character), a syntax error, more than one document, an alias
// before its anchor, a repeated key, nesting deeper than `depth_limit`, tags that expand
// beyond the input's size; or with "YAML text larger than 1 MiB" or "YAML text is not
// valid UTF-8".
[[nodiscard]] std::expected<Node, std::string> load_document(std::string_view text);

}  // namespace vantorel::yaml
