// The one place agent programs are started: interactively on the user's terminal, in
// batch (output captured), or streaming (output shown line by line as it arrives and
// captured too).
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/command.h"
#include "engine/agent/command.h"
#include "engine/agent/run_result.h"
#include "engine/agent/streaming.h"
#include "engine/errors.h"

namespace vantorel::engine {

// The longest prompt passed as an argument: Linux holds one argument to 128 KiB including
// its terminating NUL (MAX_ARG_STRLEN).
inline constexpr std::size_t prompt_argument_limit = 131072 - 1;

enum class LaunchMode { interactive, batch, streaming };

// An agent run decided: the command exactly as it starts, and what it is given.
struct AgentLaunch {
  // The program, every argument, the working directory, the process group and the signal
  // at the caller's death. Only the program's switches are shown(): the prompt, last when
  // it goes as an argument, and what routes it (gemini's -i, codex's "-") are not.
  Command command;
  std::string stdin_prompt;  // the prompt when it goes on standard input; empty otherwise
  LaunchMode mode = LaunchMode::batch;
  StreamTo stream_to = StreamTo::terminal;  // where a streaming run's output goes
  std::string permissions;                  // what the run may do, as a person reads it (permissions_label)
  // A headless run whose agent writes nothing for this long is ended (idle_timeout.h); zero
  // waits for ever. The configuration's agent_idle_timeout, for the runs that read it.
  std::chrono::seconds idle_timeout{0};
};

// Decides the run of the agent the model text names ("claude:opus", "codex", ...) in
// options.cwd. An explicit options.model_variant wins over the model text's. Interactive
// when !auto_mode, batch when auto_mode && !stream, streaming when both. The prompt is the
// last argument (none when empty) when it fits prompt_argument_limit and does not begin
// with "-"; any other goes on stdin (codex, headless, is given "-" as its prompt then),
// which an interactive run cannot take (run_launch refuses it). The agent gets SIGTERM if
// the caller dies first; a headless one leads a process group of its own.
AgentLaunch decide_launch(const std::string& model, const std::string& prompt, const AgentLaunchOptions& options,
                          StreamTo stream_to = StreamTo::terminal);

// Runs `launch` exactly as decided. Headless runs have stdin at end of file once the prompt,
// if it goes there, is written. Each output stream keeps at most agent_output_limit bytes
// (output_limit.h). A headless agent is ended with its process group on an interrupt, and
// when it has been silent for launch.idle_timeout (execution failed: ended_for_silence).
// Refused before anything starts (execution failed): an interactive run whose prompt would
// have to go on stdin, which the terminal owns; claude asked to skip its permission prompts
// as root without IS_SANDBOX. A non-zero exit is a result, not an error; the error is io
// error when the program cannot be started or waited for, its output cannot be held ("out
// of memory reading agent output"), or the call was interrupted (the agent is ended and
// reaped first).
[[nodiscard]] std::expected<AgentRunResult, EngineError> run_launch(const AgentLaunch& launch);

// run_launch(decide_launch(...)).
[[nodiscard]] std::expected<AgentRunResult, EngineError> launch_agent(const std::string& model,
                                                                      const std::string& prompt,
                                                                      const AgentLaunchOptions& options,
                                                                      StreamTo stream_to = StreamTo::terminal);

// The refusal of an interactive run whose prompt of `prompt_bytes` does not fit one
// argument; `details` (the largest sections, say) follows when not empty.
EngineError prompt_too_large_for_terminal(std::size_t prompt_bytes, std::string_view details = {});

}  // namespace vantorel::engine
