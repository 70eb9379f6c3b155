/*
 * Checks how nodes from load_document resolve to a Kind under the YAML core schema, and how
 * integer_of reads integers. kind_of_value wraps a value as the only entry of a mapping. If the
 * value cannot be loaded or found, it records a failure and returns Kind::invalid.
 */
#include "engine/config/yaml_values.h"

#include <gtest/gtest.h>

namespace vantorel::yaml {
namespace {

Kind kind_of_value(const std::string& value) {
  auto document = load_document("key: " + value + "\n");
  EXPECT_TRUE(document.has_value()) << value;
  if (!document) return Kind::invalid;
  const auto node = value_of(*document, "key");
  EXPECT_TRUE(node.has_value()) << value;
  return node ? kind_of(*node) : Kind::invalid;
}

TEST(CoreSchema, TypesScalarsByTextQuotesAndTags) {
  struct Case {
    std::string value;
    Kind kind;
  };
  // true, False and TRUE are booleans, while yes and on stay strings. Quotes, the non-specific !
  // tag or a block scalar make a string, and a custom tag leaves plain resolution as it is. 1_000
  // is not an integer, and a core tag whose text cannot be read as that type gives Kind::invalid.
  const Case cases[] = {
      {"true", Kind::boolean},
      {"False", Kind::boolean},
      {"TRUE", Kind::boolean},
      {"yes", Kind::string},
      {"on", Kind::string},
      {"\"true\"", Kind::string},
      {"'false'", Kind::string},
      {"~", Kind::null},
      {"null", Kind::null},
      {"", Kind::null},
      {"\"null\"", Kind::string},
      {"12", Kind::integer},
      {"-3", Kind::integer},
      {"0x1F", Kind::integer},
      {"0o17", Kind::integer},
      {"1_000", Kind::string},
      {"1.5", Kind::floating},
      {".inf", Kind::floating},
      {"1e3", Kind::floating},
      {"!!str 12", Kind::string},
      {"!!bool \"true\"", Kind::boolean},
      {"!!int abc", Kind::invalid},
      {"!custom true", Kind::boolean},
      {"[a]", Kind::sequence},
      {"{a: 1}", Kind::mapping},
      {"!!str null", Kind::string},
      {"!custom \"true\"", Kind::string},
      {"! 12", Kind::string},
      {"|\n  true", Kind::string},
      {">-\n  12", Kind::string},
      {"!!float 1", Kind::floating},
      {"!!null x", Kind::invalid},
  };
  for (const Case& c : cases) EXPECT_EQ(kind_of_value(c.value), c.kind) << c.value;
}

TEST(CoreSchema, IntegersKeepSignAndRefuseOverflow) {
  auto document = load_document("a: -5\nb: 0x10\nc: 99999999999999999999\nd: -0\n");
  ASSERT_TRUE(document);
  EXPECT_TRUE(integer_of(*value_of(*document, "a")).negative);
  EXPECT_EQ(integer_of(*value_of(*document, "a")).magnitude, 5u);
  EXPECT_EQ(integer_of(*value_of(*document, "b")).magnitude, 16u);
  // 99999999999999999999 is too large for magnitude, which then holds no value.
  EXPECT_FALSE(integer_of(*value_of(*document, "c")).magnitude);
  // -0 is read as zero without a sign.
  EXPECT_FALSE(integer_of(*value_of(*document, "d")).negative);
}

TEST(LoadDocument, AcceptsOneDocumentAndFailsCleanlyOtherwise) {
  EXPECT_EQ(kind_of(*load_document("")), Kind::null);
  EXPECT_EQ(kind_of(*load_document("# only a comment\n")), Kind::null);
  EXPECT_FALSE(load_document("a: 1\n---\nb: 2\n"));
  EXPECT_FALSE(load_document("a: [1, 2\n"));
  // 100000 nested brackets are far past the depth limit and must come back as an error.
  EXPECT_FALSE(load_document(std::string(100000, '[') + std::string(100000, ']')));
}

}  // namespace
}  // namespace vantorel::yaml
