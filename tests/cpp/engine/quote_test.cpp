#include "engine/config/quote.h"

#include <gtest/gtest.h>

namespace vantorel::engine {
namespace {

// What Python's repr() writes for each text, checked with CPython 3.11.
TEST(Quote, WritesATextAsPythonsReprDoes) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"sideways", "'sideways'"},
      {"", "''"},
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"both ' and \"", "'both \\' and \"'"},
      {"back\\slash", "'back\\\\slash'"},
      {"tab\there", "'tab\\there'"},
      {"new\nline\r", "'new\\nline\\r'"},
      {"\x1b[31m\x7f", "'\\x1b[31m\\x7f'"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "'caf\xc3\xa9 \xf0\x9f\x98\x80'"},  // letters and symbols print
      {"\xc2\xa0", "'\\xa0'"},                                             // a separator other than the space
      {"\xe2\x80\x8b\xe2\x80\xa8", "'\\u200b\\u2028'"},                    // a format character, a line separator
      {"\xee\x80\x80\xcd\xb8", "'\\ue000\\u0378'"},                        // private use, unassigned
      {"\xf3\xa0\x80\x81", "'\\U000e0001'"},
      {"bad\xff", "'bad\\xff'"},  // not UTF-8: the byte
  };
  for (const Case& c : cases) EXPECT_EQ(quote(c.text), c.written) << c.text;
}

}  // namespace
}  // namespace vantorel::engine
