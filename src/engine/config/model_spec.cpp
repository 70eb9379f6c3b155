#include "engine/config/model_spec.h"

namespace vantorel::engine {

ModelSpec parse_model(std::string_view text) {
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

}  // namespace vantorel::engine
