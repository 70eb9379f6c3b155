/*
 * Tests of the JSON reader. parse_json_prefix reads one value starting at an offset inside longer
 * text and returns where it ended, the tree it built, or an error listing the objects still open.
 * parse_json must consume the whole text apart from surrounding white space.
 */
#include "ops/json_tree.h"

#include <gtest/gtest.h>

namespace vantorel::ops {
namespace {

// Each case gives the offset just past the value. In the second case reading starts at 4 and stops
// at 32, just after the outer closing brace, even though the strings hold stray braces and a
// bracket.
TEST(ParseJsonPrefix, EndsJustAfterTheValueInsideALongerText) {
  const struct {
    std::string text;
    std::size_t from;
    std::size_t end;
  } cases[] = {
      {R"({"a":1} and more)", 0, 7},
      {R"(say {"t":"}{","n":{"x":[1,"]"]}} then {"u":2})", 4, 32},  // braces inside strings
      {R"(  [1, {"b": null}]x)", 0, 18},
      {R"("s" x)", 0, 3},
      {"true,", 0, 4},
      {"12 x", 0, 2},  // a number is only known to end when the next character is read
      {"[12]", 1, 3},
      {"-1.5e3}", 0, 6},
  };
  for (const auto& [text, from, end] : cases) {
    auto parsed = parse_json_prefix(text, from);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error().message;
    EXPECT_EQ(parsed->end, end) << text;
  }
}

// The repeated key "k" stays as two members in source order, so members_named finds both.
// single_field reports the duplicate as an error, while an absent name gives a null pointer rather
// than an error.
TEST(ParseJsonPrefix, KeepsTheValueWithEveryMemberInOrder) {
  auto parsed = parse_json_prefix(R"(x {"k":"a","n":{"m":[true]},"k":2} y)", 2);
  ASSERT_TRUE(parsed) << parsed.error().message;
  const JsonNode& object = parsed->value;
  ASSERT_EQ(object.kind, JsonNode::Kind::object);
  ASSERT_EQ(object.members.size(), 3u);
  EXPECT_EQ(object.members[0].value.string, "a");
  EXPECT_TRUE(object.members[1].value.members.at(0).value.items.at(0).boolean);
  EXPECT_EQ(members_named(object, "k").size(), 2u);
  EXPECT_EQ(single_field(object, "k").error(), "duplicate field `k`");
  EXPECT_EQ(single_field(object, "absent").value(), nullptr);
}

// The cases cover a missing value, an unclosed object, empty and blank text, a stray closing
// brace, and start offsets at and beyond the end of the text.
TEST(ParseJsonPrefix, FailsOnAnInvalidValue) {
  const struct {
    std::string text;
    std::size_t from;
  } cases[] = {{R"({"a":} x)", 0}, {R"({"a":1)", 0}, {"", 0}, {"   ", 0}, {"} {}", 0}, {"{}", 2}, {"{}", 9}};
  for (const auto& [text, from] : cases) EXPECT_FALSE(parse_json_prefix(text, from)) << text << " from " << from;
}

// open_objects holds the offsets of the opening braces not yet closed: 1 for the outer object, 19
// around "c" and 25 around "d". The array opened at 7 and the closed object at 14 are not listed.
TEST(ParseJsonPrefix, NamesTheObjectsStillOpenWhereItFailed) {
  auto parsed = parse_json_prefix(R"(.{"a": [{"b": {}}, {"c": {"d": 1 x)", 1);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().open_objects, (std::vector<std::size_t>{1, 19, 25}));
}

// A trailing word, a second value or an extra brace makes parse_json fail, where parse_json_prefix
// would stop after the first value.
TEST(ParseJson, AcceptsOnlyWhiteSpaceAfterTheValue) {
  EXPECT_TRUE(parse_json("{\"a\":1} \n"));
  EXPECT_TRUE(parse_json(" 12 "));
  for (const char* text : {R"({"a":1} x)", "[1] [2]", "12 x", "{} }"}) EXPECT_FALSE(parse_json(text)) << text;
}

}  // namespace
}  // namespace vantorel::ops
