/*
 * Produces the warning shown when a single repository document takes more than half of a prompt's
 * tokens. It gives the document's share and count, plus an `exclude` item written so YAML reads it
 * back as that exact path. Documents are searched in the order docs, area docs, named files, and
 * the first one over half is the one reported.
 */
#include "engine/prompt/dominant_document.h"

#include <vector>

#include "base/text.h"
#include "engine/prompt/tokenizer.h"

namespace vantorel::engine {
namespace {

bool is_plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-' || c == '/';
}

}  // namespace

std::string exclude_item_for(std::string_view path) {
  std::string pattern;
  // A path that is empty or starts with "-" is never left bare, because YAML could read either as
  // something else.
  bool plain = !path.empty() && path.front() != '-';
  for (const char c : path) {
    // Wildcard characters and backslashes get a backslash, so the pattern matches only the literal
    // name. "a*b.md" becomes "a\*b.md".
    if (c == '*' || c == '?' || c == '[' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
    // Plainness is judged on the original character, so an escaped "*" still forces quoting,
    // giving "'a\*b.md'".
    plain = plain && is_plain(c);
  }
  if (plain) return pattern;
  // Single quotes hold any text but a quote, which is written twice.
  std::string quoted = "'";
  for (const char c : pattern) quoted.append(c == '\'' ? "''" : std::string(1, c));
  return quoted + "'";
}

std::optional<std::string> dominant_document_note(const PromptComponents& components, std::uint64_t prompt_tokens) {
  // A zero total would divide by zero below, so it yields no note.
  if (prompt_tokens == 0) return std::nullopt;
  for (const std::vector<DocFile>* documents : {&components.docs, &components.area_docs, &components.files}) {
    for (const DocFile& document : *documents) {
      // A path outside the repository cannot be excluded by a pattern of it.
      if (document.path.empty() || document.path.starts_with('/')) continue;
      const std::uint64_t tokens = count_tokens(document.content);
      // A document is reported only when it is strictly over half. 15,000 of 17,000 passes, and
      // the percentage is 15000*100/17000 = 88, rounded down.
      if (tokens * 2 <= prompt_tokens) continue;
      return document.path + " is " + std::to_string(tokens * 100 / prompt_tokens) + "% of this prompt (" +
             with_separators(tokens) + " tokens); leave it out with `exclude: [" + exclude_item_for(document.path) +
             "]` in .vr/config.yaml";
    }
  }
  return std::nullopt;
}

}  // namespace vantorel::engine
