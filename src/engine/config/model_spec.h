// Model texts such as "claude:opus", "codex" or "gemini": which agent program
// to run and which of its models to ask for. Parsing never fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::engine {

struct ModelSpec {
  std::string backend;                 // before the first colon, exactly as written
  std::optional<std::string> variant;  // after it, or the backend's default
};

enum class AgentBackend { claude, codex, gemini };

ModelSpec parse_model(std::string_view text);

// codex and gemini by exact name; every other backend text runs claude.
AgentBackend backend_of(const ModelSpec& spec);

}  // namespace vantorel::engine
