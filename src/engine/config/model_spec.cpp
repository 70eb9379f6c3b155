/*
 * Reads model texts such as "claude:opus" into a backend and an optional variant, maps a backend
 * to the agent program to run, and checks a text before it is used. parse_model never fails, and
 * agent_of parses first and then validates. Its refusals differ by source: a user's switch gets
 * advice on the syntax, while a refused agent_model is named as the configuration's.
 */
#include "engine/config/model_spec.h"

#include <algorithm>

#include "base/utf8.h"
#include "engine/config/quote.h"

namespace vantorel::engine {
namespace {

// "claude, codex or gemini".
std::string listed_agents() {
  std::string listed;
  for (std::size_t i = 0; i < agent_names.size(); ++i)
    listed.append(i == 0 ? "" : i + 1 == agent_names.size() ? " or " : ", ").append(agent_names[i]);
  return listed;
}

// Blank as a person typing it would see it: white space only, the information separators
// U+001C to U+001F counted as white space as the front end's language counts them.
bool blank(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const Utf8Char decoded = decode_utf8(p, end);
    // Invalid UTF-8 counts as not blank, so agent_of goes on to parse it and reports it as an
    // unknown agent.
    if (decoded.length < 0) return false;
    if (!is_white_space(decoded.code_point) && (decoded.code_point < 0x1C || decoded.code_point > 0x1F)) return false;
    p += decoded.length;
  }
  return true;
}

}  // namespace

ModelSpec parse_model(std::string_view text) {
  // Only the first colon splits: "claude:a:b" gives backend claude and variant "a:b", and
  // "claude:" gives an empty variant, which agent_of refuses for a given text.
  const std::size_t colon = text.find(':');
  if (colon != std::string_view::npos)
    return ModelSpec{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
  ModelSpec spec{std::string(text), std::nullopt};
  if (text == "claude") spec.variant = "opus";
  if (text == "gemini") spec.variant = "2.5-pro";
  return spec;
}

AgentBackend backend_of(const ModelSpec& spec) {
  if (spec.backend == "codex") return AgentBackend::codex;
  if (spec.backend == "gemini") return AgentBackend::gemini;
  return AgentBackend::claude;
}

std::expected<std::string_view, EngineError> agent_of(std::string_view model, ModelSource source) {
  if (source == ModelSource::given && blank(model))
    return std::unexpected(EngineError::message("is empty; name an agent such as " + listed_agents()));
  const ModelSpec spec = parse_model(model);
  const auto known = std::ranges::find(agent_names, spec.backend);
  if (known == agent_names.end()) {
    if (source == ModelSource::configured)
      return std::unexpected(EngineError::message("the configuration's agent_model " + quote(model) +
                                                  " names no known agent (" + listed_agents() + ")"));
    return std::unexpected(EngineError::message("unknown agent " + quote(spec.backend) + " in " + quote(model) +
                                                "; use " + listed_agents() +
                                                ", optionally with a model after a colon (claude:opus)"));
  }
  if (source == ModelSource::given && spec.variant && spec.variant->empty())
    return std::unexpected(EngineError::message(quote(model) + " names no model after the colon"));
  return *known;
}

}  // namespace vantorel::engine
