// vr's own deadline on a headless agent that says nothing. A model request that hangs keeps
// an agent silent for twenty minutes and more (the programs' own timeouts and retries), and
// nothing shows why: a run whose agent writes nothing on either stream for the
// configuration's agent_idle_timeout is ended as an interrupt ends it (SIGTERM to its
// process group, SIGKILL after a second), and fails saying so.
#pragma once

#include <chrono>
#include <string_view>

#include "engine/errors.h"

namespace vantorel::engine {

// The configuration's key, named in the failure so that the user knows what to change.
inline constexpr std::string_view idle_timeout_key = "agent_idle_timeout";

// The failure of a run so ended (execution failed): "claude sent nothing for 600 s; ended it
// (agent_idle_timeout)".
EngineError ended_for_silence(std::string_view program, std::chrono::seconds limit);

}  // namespace vantorel::engine
