/*
 * Builds the execution-failed error returned when a headless agent is ended for writing nothing
 * within its configured idle limit.
 */
#include "engine/agent/idle_timeout.h"

#include <string>

namespace vantorel::engine {

EngineError ended_for_silence(std::string_view program, std::chrono::seconds limit) {
  // The limit is printed in whole seconds: "codex" with 30 s gives "codex sent nothing for 30 s;
  // ended it (agent_idle_timeout)".
  return EngineError(EngineError::Kind::execution_failed, std::string(program) + " sent nothing for " +
                                                              std::to_string(limit.count()) + " s; ended it (" +
                                                              std::string(idle_timeout_key) + ")");
}

}  // namespace vantorel::engine
