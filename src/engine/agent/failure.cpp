#include "engine/agent/failure.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "base/text.h"

namespace vantorel::engine {
namespace {

bool mentions_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (const std::string_view needle : needles)
    if (text.find(needle) != std::string_view::npos) return true;
  return false;
}

// What the programs print (claude 2.1, codex 0.169, gemini) when the model is unknown or
// the key is refused, as a hint a person can act on.
std::string hint(std::string_view program, std::string_view said) {
  if (mentions_any(said, {"issue with the selected model", "does not exist or you do not have access",
                          "model_not_found", "not_found_error", "Unknown model", "is not a valid model"}))
    return " (the model is unknown to " + std::string(program) + ": pick another with --model or agent_model)";
  if (mentions_any(said, {"Invalid API key", "invalid x-api-key", "invalid_api_key", "401 Unauthorized",
                          "authentication_error", "Not logged in", "Please run /login", "API key not valid"}))
    return " (" + std::string(program) + " could not log in: check its login or API key)";
  return "";
}

// The lines that say why: those that speak of an error (once each; codex prints its errors
// twice, after a transcript that holds the whole prompt), else the last three.
std::string reason(std::string_view tail) {
  const std::vector<std::string_view> lines = split_lines(tail);
  std::vector<std::string_view> errors;
  for (const std::string_view line : lines)
    if (ascii_upper(line).find("ERROR") != std::string::npos && std::ranges::find(errors, line) == errors.end())
      errors.push_back(line);
  const std::size_t keep = 3;
  const std::vector<std::string_view>& chosen = errors.empty() ? lines : errors;
  std::string said;
  for (std::size_t i = chosen.size() > keep ? chosen.size() - keep : 0; i < chosen.size(); ++i)
    said.append(said.empty() ? "" : "\n").append(chosen[i]);
  return said;
}

}  // namespace

std::string agent_failure_text(std::string_view program, const AgentRunResult& result, std::string_view said) {
  const std::string on_stderr = last_lines(result.stderr_text);
  const std::string on_stdout = last_lines(result.stdout_text);
  std::string text = std::string(program) + " exited with status " + std::to_string(result.exit_code);
  const std::string why = said.empty() ? reason(on_stderr.empty() ? on_stdout : on_stderr) : std::string(said);
  if (!why.empty()) text += ": " + why;
  return text + hint(program, std::string(said) + "\n" + on_stderr + "\n" + on_stdout);
}

}  // namespace vantorel::engine
