// The streaming run of an agent: its output shown on the terminal as it arrives, and kept.
#pragma once

#include <chrono>
#include <expected>
#include <string_view>

#include "base/process.h"
#include "engine/agent/run_result.h"
#include "engine/errors.h"

namespace vantorel::engine {

// Where a streaming run's output goes as it arrives: this process's own stdout and stderr,
// or, for a front end that shows it its own way, the event agent.output (base/events.h).
enum class StreamTo { terminal, events };

// Runs `command`, showing each line of its stdout and stderr as `to` says as it arrives (a
// line longer than long_line_piece in pieces) and keeping up to agent_output_limit bytes
// of each. `stdin_prompt`, when not empty, is written to the child's stdin (then closed)
// while it runs; otherwise stdin is /dev/null. Returns once the
// child has ended; a background process it left holding its output is not waited for.
// Errors (io error): the program cannot be started, "failed to spawn thread", "out of
// memory reading agent output", "interrupted"; (execution failed) ended_for_silence when
// the child wrote nothing for `idle_timeout` (when not zero). On each the child is ended
// and reaped.
[[nodiscard]] std::expected<AgentRunResult, EngineError> run_streaming(
    Command command, std::string_view stdin_prompt, StreamTo to = StreamTo::terminal,
    std::chrono::seconds idle_timeout = std::chrono::seconds{0});

}  // namespace vantorel::engine
