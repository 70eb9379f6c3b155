// Model texts such as "claude:opus", "codex" or "gemini": which agent program
// to run and which of its models to ask for. Parsing never fails.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/errors.h"

namespace vantorel::engine {

struct ModelSpec {
  std::string backend;                 // before the first colon, exactly as written
  std::optional<std::string> variant;  // after it, or the backend's default
};

enum class AgentBackend { claude, codex, gemini };

ModelSpec parse_model(std::string_view text);

// codex and gemini by exact name; every other backend text runs claude.
AgentBackend backend_of(const ModelSpec& spec);

// The agents a model text can name, in AgentBackend's order: each is also its program.
inline constexpr std::array<std::string_view, 3> agent_names{"claude", "codex", "gemini"};

// Where a model text comes from: a user's switch for one run, or the configuration's
// agent_model.
enum class ModelSource { given, configured };

// The agent `model` runs (one of agent_names). A backend text that names none of them is
// refused, with the text a user reads, rather than run as claude; a given text is also
// refused when blank or when nothing follows its colon.
[[nodiscard]] std::expected<std::string_view, EngineError> agent_of(std::string_view model, ModelSource source);

}  // namespace vantorel::engine
