// A value as a message quotes it: written so that a reader sees exactly which text it is,
// whatever it holds. Messages about a user's own texts (a model, a configured value) quote
// them the way the front end's language writes a text, so that a message reads the same
// whichever side of the module words it.
#pragma once

#include <string>
#include <string_view>

namespace vantorel::engine {

// `text` in single quotes (double ones when it holds a single quote and no double one),
// with that quote and backslashes escaped, tab, line feed and carriage return as \t, \n
// and \r, and every other character that does not print (controls, format characters,
// separators other than the space, unassigned code points) as \xNN, \uNNNN or
// \UNNNNNNNN: what Python's repr() writes for a str. A byte that is not UTF-8 is \xNN.
std::string quote(std::string_view text);

}  // namespace vantorel::engine
