// What one agent run returns.
#pragma once

#include <cstdint>
#include <string>

namespace vantorel::engine {

struct AgentRunResult {
  std::string stdout_text;     // captured standard output, lossily decoded ("" when not captured)
  std::string stderr_text;     // captured standard error, likewise
  std::int32_t exit_code = 0;  // the child's exit status; 1 when a signal ended it
};

}  // namespace vantorel::engine
