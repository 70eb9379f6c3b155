// The one place agent programs are started: interactively on the user's terminal, in
// batch (output captured), or streaming (output shown line by line as it arrives and
// captured too).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "engine/agent/command.h"
#include "engine/agent/run_result.h"
#include "engine/agent/streaming.h"
#include "engine/errors.h"

namespace vantorel::engine {

// The longest prompt passed as an argument: Linux holds one argument to 128 KiB including
// its terminating NUL (MAX_ARG_STRLEN).
inline constexpr std::size_t prompt_argument_limit = 131072 - 1;

// Runs the agent the model text names ("claude:opus", "codex", ...) in options.cwd. An
// explicit options.model_variant wins over the model text's. Interactive when !auto_mode,
// batch when auto_mode && !stream, streaming when both. The prompt is the last argument
// (none when empty) when it fits prompt_argument_limit and does not begin with "-"; any
// other goes to the agent's stdin in batch and streaming runs (codex is given "-" as its
// prompt then), and an interactive run refuses it (execution failed, before anything
// starts) since the terminal owns stdin. Headless runs have stdin at end of file
// otherwise. Each output stream keeps at most agent_output_limit bytes (output_limit.h).
// The agent gets SIGTERM if the caller dies first; a headless one leads a process group of
// its own and is ended with it on an interrupt. claude asked to skip its permission
// prompts as root without IS_SANDBOX is refused before it starts (execution failed).
// A non-zero exit is a result, not an error; the error is io error when the program
// cannot be started or waited for, its output cannot be held ("out of memory reading
// agent output"), or the call was interrupted (the agent is ended and reaped first).
[[nodiscard]] std::expected<AgentRunResult, EngineError> launch_agent(const std::string& model,
                                                                      const std::string& prompt,
                                                                      const AgentLaunchOptions& options,
                                                                      StreamTo stream_to = StreamTo::terminal);

// The refusal of an interactive run whose prompt of `prompt_bytes` does not fit one
// argument; `details` (the largest sections, say) follows when not empty.
EngineError prompt_too_large_for_terminal(std::size_t prompt_bytes, std::string_view details = {});

}  // namespace vantorel::engine
