// Reading YAML nodes under the YAML 1.2 core schema: plain scalars are typed by their
// text (true, 12, ~), quoted and block scalars are text, explicit standard tags (!!str,
// !!bool, ...) decide the type, other tags are looked through. Shared by the
// configuration reader and the step front-matter parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/config/yaml_document.h"

namespace vantorel::yaml {

enum class Kind { null, boolean, integer, floating, string, sequence, mapping, invalid };

// The kind of `node` once tags and the core schema are applied. A scalar whose explicit
// standard tag does not fit its text (!!int abc) is `invalid`.
Kind kind_of(const Node& node);

// Value of a node of kind boolean.
bool boolean_of(const Node& node);

// Value of a node of kind integer: sign and magnitude, the magnitude absent when it
// does not fit 64 bits.
struct Integer {
  bool negative = false;
  std::optional<std::uint64_t> magnitude;
};
Integer integer_of(const Node& node);

// A short description for error messages: `string "x"`, `integer 5`, `a sequence`, ...
std::string describe(const Node& node);

// The text of a mapping key when it is a string after tag resolution.
std::optional<std::string> key_text(const Node& key);

// The value of the first entry of `mapping` whose key is the string `key`; absent when
// there is none or `mapping` is not a mapping.
std::optional<Node> value_of(const Node& mapping, std::string_view key);

// What makes two mapping keys the same key: equal scalars under the core schema ("1"
// and "0x1", "a" and "!!str a"). Absent for collections, which are not compared.
std::optional<std::string> key_identity(const Node& key);

}  // namespace vantorel::yaml
