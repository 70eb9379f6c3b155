// Reading yaml-cpp nodes under the YAML 1.2 core schema: plain scalars are typed by
// their text (true, 12, ~), quoted scalars are text, explicit standard tags (!!str,
// !!bool, ...) decide the type, other tags are looked through. Shared by the
// configuration reader and the step front-matter parser.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <yaml-cpp/yaml.h>

namespace vantorel::yaml {

enum class Kind { null, boolean, integer, floating, string, sequence, mapping, invalid };

// The kind of `node` once tags and the core schema are applied. A scalar whose explicit
// standard tag does not fit its text (!!int abc) is `invalid`.
Kind kind_of(const YAML::Node& node);

// Value of a node of kind boolean.
bool boolean_of(const YAML::Node& node);

// Value of a node of kind integer: sign and magnitude, the magnitude absent when it
// does not fit 64 bits.
struct Integer {
  bool negative = false;
  std::optional<std::uint64_t> magnitude;
};
Integer integer_of(const YAML::Node& node);

// A short description for error messages: `string "x"`, `integer 5`, `a sequence`, ...
std::string describe(const YAML::Node& node);

// The text of a mapping key when it is a string after tag resolution.
std::optional<std::string> key_text(const YAML::Node& key);

// Parses `text` as at most one YAML document; an empty stream is a null node. The error
// is the parser's message (yaml-cpp limits nesting depth, so deep input fails cleanly).
std::expected<YAML::Node, std::string> load_document(const std::string& text);

}  // namespace vantorel::yaml
