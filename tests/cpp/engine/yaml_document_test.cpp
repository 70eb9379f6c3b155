/*
 * Exercises load_document, which reads exactly one YAML document into a Node or returns an error
 * message that names a position. The refusal table pins each malformed or over-limit text to its
 * message. The other tests check that empty input reads as null and that scalars keep their text,
 * style, tag and line. They also check that aliases share the anchored node instead of copying it,
 * and that depth_limit, size_limit and tag expansion are enforced. error_of and loaded wrap
 * load_document so an unexpected outcome fails the test but still returns a usable value.
 */
#include "engine/config/yaml_document.h"

#include <gtest/gtest.h>

#include "engine/config/yaml_values.h"

namespace vantorel::yaml {
namespace {

// Returns the error message. When the text loaded, it records a failure and returns an empty
// string, so the caller's comparison fails instead of reading an error that does not exist.
std::string error_of(const std::string& text) {
  auto document = load_document(text);
  EXPECT_FALSE(document) << text;
  return document ? "" : document.error();
}

// On failure the parser's message is reported and the empty text's document, a null node, is
// returned so the test can go on.
Node loaded(const std::string& text) {
  auto document = load_document(text);
  EXPECT_TRUE(document) << text << ": " << (document ? "" : document.error());
  return document ? *document : *load_document("");
}

// Builds depth nested empty sequences. The flow form is depth '[' followed by as many ']', so 2
// gives "[[]]". The block form is one "-" line per level, indented by two spaces per level, so 2
// gives "-\n  -\n".
std::string nested(std::size_t depth, bool flow) {
  std::string text;
  for (std::size_t level = 0; level < depth; ++level) text += flow ? "[" : std::string(level * 2, ' ') + "-\n";
  if (flow) text += std::string(depth, ']');
  return text;
}

// Each text is malformed (or breaks a rule of the reader) and used to be read somehow.
TEST(YamlDocument, RefusesWhatIsNotOneWellFormedDocument) {
  struct Case {
    std::string text;
    std::string error;  // the whole message, or its beginning for the parser's own
  };
  const Case cases[] = {
      {"mode: 'unterminated\n", "error at line 1, "},
      {"mode: \"unterminated\n", "error at line 1, "},
      {"- a\nb: 1\n", "error at line 2, "},
      {"a:\n\t- b\n", "error at line 2, "},
      {"a: [1, 2\n", "error at line 2, "},
      {"a: {b: 1\n", "error at line 2, "},
      {"a: b: c\n", "error at line 1, "},
      {"a:\n  b: 1\n c: 2\n", "error at line 3, "},
      {"a: 'b'c\n", "error at line 1, "},
      {"a: \"\\q\"\n", "error at line 1, "},
      {"- [a, b]]\n", "error at line 1, "},
      {"%YAML 1.2\n%YAML 1.2\n---\na\n", "error at line 2, "},
      {"a: *x\nb: &x 1\n", "error at line 1, column 5: undefined alias *x"},
      {"a: 1\n---\nb: 2\n", "error at line 2, column 1: more than one document"},
      {"a: 1\n...\n---\n", "error at line 3, column 1: more than one document"},
      {"a: 1\na: 2\n", "error at line 2, column 1: duplicate entry with key \"a\""},
      {"ide:\n  warp: true\n  \"warp\": false\n", "error at line 3, column 4: duplicate entry with key \"warp\""},
      {"{1: a, 0x1: b}\n", "error at line 1, column 8: duplicate entry with key \"0x1\""},
      {"[{~: a, null: b}]\n", "error at line 1, column 9: duplicate entry with key \"null\""},
      {"? a\n? a\n", "error at line 2, column 3: duplicate entry with key \"a\""},
      {"a: &k x\nx: 1\n*k : 2\n", "error at line 3, column 2: duplicate entry with key \"x\""},
      {nested(depth_limit + 1, true), "error at line 1, column 65: nesting deeper than 64 levels"},
      {nested(depth_limit + 1, false), "error at line 65, column 129: nesting deeper than 64 levels"},
      {std::string(size_limit + 1, '#'), "YAML text larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    const std::string error = error_of(c.text);
    // When a message ends in ", ", only the position prefix is fixed and the rest is the parser's
    // wording, so only the prefix is checked; rfind at 0 is a starts-with test. The reader's own
    // messages are compared whole.
    if (c.error.ends_with(", "))
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << ": " << error;
    else
      EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(YamlDocument, KeysThatDifferUnderTheCoreSchemaMayStandSideBySide) {
  // There are eight distinct keys under the core schema: 1 is an integer and "1" a string, true a
  // boolean and "true" a string, ~ null and "" an empty string, and !!str 2 a string beside the
  // integer 2.
  const Node document = loaded("1: a\n\"1\": b\ntrue: c\n\"true\": d\n~: e\n\"\": f\n!!str 2: g\n2: h\n");
  EXPECT_EQ(document.entries().size(), 8u);
}

TEST(YamlDocument, EmptyStreamsAndEmptyDocumentsAreNull) {
  for (const std::string text : {"", "# only a comment\n", "---\n", "--- # c\n...\n", "\n\n"})
    EXPECT_EQ(kind_of(loaded(text)), Kind::null) << text;
}

TEST(YamlDocument, ScalarsKeepTheirTextStyleTagAndPosition) {
  const Node document =
      loaded("a: \"x\\ty\\u00e9\"\nb: 'it''s'\nc: |\n  one\n  two\nd: >\n  one\n  two\ne: !!str 5\nf: !\n");
  struct Expected {
    std::string_view text;
    Style style;
    std::string_view tag;
    int line;
  };
  const Expected expected[] = {
      {"x\ty\xC3\xA9", Style::double_quoted, "", 1},
      {"it's", Style::single_quoted, "", 2},
      {"one\ntwo\n", Style::literal, "", 4},  // block scalars start with their content
      {"one two\n", Style::folded, "", 7},
      {"5", Style::plain, "tag:yaml.org,2002:str", 9},
      {"", Style::plain, "!", 10},
  };
  const auto entries = document.entries();
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Node& value = entries[i].second;
    EXPECT_EQ(value.text(), expected[i].text) << i;
    EXPECT_EQ(value.style(), expected[i].style) << i;
    EXPECT_EQ(value.tag(), expected[i].tag) << i;
    EXPECT_EQ(value.line(), expected[i].line) << i;
  }
}

TEST(YamlDocument, AliasesShareTheLatestAnchorBeforeThem) {
  const Node document = loaded("a: &x 1\nb: *x\nc: &x [2]\nd: *x\n");
  // The first *x comes before the anchor is redefined, so b still sees 1 while d sees the later
  // sequence.
  EXPECT_EQ(value_of(document, "b")->text(), "1");
  const Node d = *value_of(document, "d");
  ASSERT_EQ(d.items().size(), 1u);
  EXPECT_EQ(d.items()[0].text(), "2");
  EXPECT_EQ(d.line(), 3);  // the anchored node itself, not a copy
}

TEST(YamlDocument, AnAliasInsideItsOwnAnchorMakesACycleNotALoop) {
  const Node outer = *value_of(loaded("anchors: &a [x, *a]\n"), "anchors");
  Node node = outer;
  // *a resolves to the sequence it sits in, so item 1 leads back to the same node on each turn,
  // and a thousand turns end where they began.
  for (int turn = 0; turn < 1000; ++turn) node = node.items().at(1);
  EXPECT_EQ(node.items().at(0).text(), "x");
  EXPECT_EQ(node.line(), outer.line());
  EXPECT_EQ(node.column(), outer.column());
}

// A billion leaves if aliases were copied; shared, the tree has a hundred nodes.
TEST(YamlDocument, AliasBombsAreSharedNotExpanded) {
  std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x]\n";
  for (int level = 1; level < 10; ++level) {
    bomb += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [";
    // Each level after a0 holds nine aliases of the level before it; the first alias is written
    // without a comma.
    for (int i = 0; i < 9; ++i) bomb += (i ? ", *a" : "*a") + std::to_string(level - 1);
    bomb += "]\n";
  }
  const Node document = loaded(bomb + "all: *a9\n");
  Node node = *value_of(document, "all");
  // Following the last item nine times walks from a9 down to a0, whose ninth item is the plain x.
  for (int level = 9; level > 0; --level) node = node.items().at(8);
  EXPECT_EQ(node.items().at(8).text(), "x");
}

TEST(YamlDocument, NestingUpToTheLimitIsRead) {
  // Exactly depth_limit levels are accepted in both forms; one more level is refused in the table
  // above.
  EXPECT_EQ(kind_of(loaded(nested(depth_limit, true))), Kind::sequence);
  EXPECT_EQ(kind_of(loaded(nested(depth_limit, false))), Kind::sequence);
}

// A %TAG prefix is copied into every distinct tag that uses it.
TEST(YamlDocument, TagsMayNotExpandFarBeyondTheInput) {
  const std::string directive = "%TAG !e! tag:" + std::string(100000, 'x') + ":\n---\n";
  std::string distinct = directive, repeated = directive;
  for (int i = 0; i < 20; ++i) {
    distinct += "- !e!" + std::to_string(i) + " a\n";
    repeated += "- !e!same a\n";
  }
  // Twenty distinct tags would copy the 100000-byte prefix twenty times, about 2 MB from a text of
  // about 100 KB, and are refused. Twenty uses of one tag are accepted.
  EXPECT_NE(error_of(distinct).find(": tags expand beyond the size of the input"), std::string::npos);
  const Node document = loaded(repeated);
  ASSERT_EQ(document.items().size(), 20u);
  // The shared tag is "tag:", the 100000 x's, ":" and "same": 4 + 100000 + 1 + 4 = 100009 bytes,
  // which equals "tag::same".size() + 100000.
  EXPECT_EQ(document.items()[19].tag().size(), std::string("tag::same").size() + 100000);
}

}  // namespace
}  // namespace vantorel::yaml
