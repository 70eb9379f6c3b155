#include "engine/prompt/standard_input.h"

#include "base/text.h"

namespace vantorel::engine {

std::optional<std::string> bounded_standard_input(std::string text, std::vector<std::string>& left_out) {
  if (is_blank(text)) return std::nullopt;
  if (text.size() <= standard_input_limit) return text;
  // The beginning is kept: a stream may never end, and its first error is the one that
  // explains the others.
  text.resize(utf8_prefix_within(text, standard_input_limit));
  const std::string kept = with_separators(standard_input_limit);
  text.append("\n[standard input cut here: only its first " + kept + " bytes are kept]\n");
  left_out.push_back("standard input after its first " + kept + " bytes");
  return text;
}

}  // namespace vantorel::engine
