#include "engine/agent/launch.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include "base/events.h"
#include "base/log.h"
#include "base/process.h"
#include "engine/agent/idle_timeout.h"
#include "engine/agent/output_limit.h"
#include "engine/agent/streaming.h"
#include "engine/config/model_spec.h"

namespace vantorel::engine {
namespace {

constexpr std::string_view target = events::agent_target;

using Clock = std::chrono::steady_clock;

// ["a", "b"]: the shown arguments (the program's switches) as a bracketed list of quoted
// strings.
std::string quoted_arguments(const Command& command) {
  std::string text = "[";
  for (std::size_t i = 0; i < command.arguments.size(); ++i) {
    if (std::ranges::find(command.unshown, i) != command.unshown.end()) continue;
    if (text.size() > 1) text += ", ";
    text += '"';
    for (char c : command.arguments[i]) {
      if (c == '"' || c == '\\') text += '\\';
      if (c == '\n') {
        text += "\\n";
        continue;
      }
      text += c;
    }
    text += '"';
  }
  return text + "]";
}

EngineError out_of_memory() { return EngineError(EngineError::Kind::io, "out of memory reading agent output"); }

// While an interactive agent owns the terminal this process ignores SIGINT and SIGQUIT, as
// system(3) does: the terminal's Ctrl-C belongs to the agent (which starts with default
// dispositions and handles it as it sees fit), not to the workflow waiting for it.
// SIGTERM still interrupts the call.
class TerminalSignalsIgnored {
 public:
  TerminalSignalsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &saved_interrupt_);
    sigaction(SIGQUIT, &ignore, &saved_quit_);
  }
  ~TerminalSignalsIgnored() {
    sigaction(SIGINT, &saved_interrupt_, nullptr);
    sigaction(SIGQUIT, &saved_quit_, nullptr);
  }
  TerminalSignalsIgnored(const TerminalSignalsIgnored&) = delete;
  TerminalSignalsIgnored& operator=(const TerminalSignalsIgnored&) = delete;

 private:
  struct sigaction saved_interrupt_ {};
  struct sigaction saved_quit_ {};
};

std::expected<AgentRunResult, EngineError> run_interactive(Command command) {
  command.input = command.output = command.error = Stdio::inherit;
  const Clock::time_point started = Clock::now();
  const TerminalSignalsIgnored terminal_signals;
  auto child = Child::spawn(command);
  if (!child) return std::unexpected(EngineError(child.error()));
  VR_LOG(target, log::Level::debug, "agent spawned (interactive)", log::elapsed_ms_since(started));
  auto status = child->wait();
  if (!status) return std::unexpected(EngineError(status.error()));
  VR_LOG(target, log::Level::debug, "agent interactive completed", log::elapsed_ms_since(started));
  return AgentRunResult{"", "", status->code_or_one()};
}

std::expected<AgentRunResult, EngineError> run_batch(Command command, std::string_view stdin_prompt,
                                                     std::chrono::seconds idle_timeout) {
  const Clock::time_point started = Clock::now();
  const std::string program = command.program;
  try {
    auto output = run_captured_process(
        std::move(command),
        CaptureOptions{.input = stdin_prompt, .keep_limit = agent_output_limit, .idle_limit = idle_timeout});
    if (!output && is_idle_error(output.error())) return std::unexpected(ended_for_silence(program, idle_timeout));
    if (!output) return std::unexpected(EngineError(output.error()));
    VR_LOG(target, log::Level::debug, "agent batch completed", log::elapsed_ms_since(started));
    return AgentRunResult{kept_text(output->stdout_bytes, output->stdout_cut),
                          kept_text(output->stderr_bytes, output->stderr_cut), output->status.code_or_one()};
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory());  // the child was killed and reaped on the way out
  }
}

// The refusal of an interactive run whose prompt the program would read as an option.
EngineError prompt_read_as_option() {
  return EngineError(EngineError::Kind::execution_failed,
                     "a prompt that begins with \"-\" would be read as an option; an interactive run cannot take it "
                     "on standard input, which the terminal owns");
}

// claude refuses --dangerously-skip-permissions when run as root unless IS_SANDBOX says the
// machine is a sandbox (a container, a CI runner); say so before starting it.
std::optional<EngineError> refused_as_root(const Command& command) {
  if (command.program != "claude" ||
      std::ranges::find(command.arguments, "--dangerously-skip-permissions") == command.arguments.end())
    return std::nullopt;
  const char* sandbox = std::getenv("IS_SANDBOX");
  if (::geteuid() != 0 || (sandbox != nullptr && *sandbox != '\0')) return std::nullopt;
  return EngineError(EngineError::Kind::execution_failed,
                     "claude refuses to skip its permission prompts when run as root: set IS_SANDBOX=1 if this "
                     "machine is a container or sandbox, run as another user, or set yolo: false");
}

}  // namespace

EngineError prompt_too_large_for_terminal(std::size_t prompt_bytes, std::string_view details) {
  std::string text = "prompt too large for an interactive run: " + std::to_string(prompt_bytes) + " bytes, over the " +
                     std::to_string(prompt_argument_limit) +
                     "-byte limit of one command-line argument (the terminal owns the agent's standard input)";
  if (!details.empty()) text.append("; ").append(details);
  return EngineError(EngineError::Kind::execution_failed, std::move(text));
}

AgentLaunch decide_launch(const std::string& model, const std::string& prompt, const AgentLaunchOptions& options,
                          StreamTo stream_to) {
  const ModelSpec spec = parse_model(model);
  AgentLaunchOptions resolved = options;
  if (!resolved.model_variant) resolved.model_variant = spec.variant;
  const std::vector<std::string> argv = build_agent_command(spec.backend, resolved);
  AgentLaunch launch{.command = {.program = argv.front(), .arguments = {argv.begin() + 1, argv.end()}},
                     .mode = !resolved.auto_mode ? LaunchMode::interactive
                             : resolved.stream   ? LaunchMode::streaming
                                                 : LaunchMode::batch,
                     .stream_to = stream_to,
                     .permissions = permissions_label(spec.backend, resolved)};
  Command& command = launch.command;
  if (resolved.cwd) command.directory = *resolved.cwd;
  // No agent outlives the caller: the kernel ends it when the caller dies (SIGTERM, so that
  // it can stop the tools it runs), and a headless one leads a process group of its own,
  // ended as a group. An interactive one stays in the terminal's foreground group.
  command.parent_death_signal = SIGTERM;
  command.own_process_group = resolved.auto_mode;
  // A prompt the program would read as an option ("--help ...") never becomes an argument.
  if (prompt.size() > prompt_argument_limit || prompt.starts_with('-')) {
    launch.stdin_prompt = prompt;
    // claude --print and gemini read a prompt from stdin when none is given as an argument;
    // codex exec does when its prompt argument is "-".
    if (resolved.auto_mode && backend_of(spec) == AgentBackend::codex) command.unshown_arg("-");
  } else if (!prompt.empty()) {
    if (std::optional<std::string> before = prompt_switch(spec.backend, resolved)) command.unshown_arg(*before);
    command.unshown_arg(prompt);
  }
  return launch;
}

std::expected<AgentRunResult, EngineError> run_launch(const AgentLaunch& launch) {
  const Clock::time_point started = Clock::now();
  const std::string& stdin_prompt = launch.stdin_prompt;
  if (launch.mode == LaunchMode::interactive && !stdin_prompt.empty())
    return std::unexpected(stdin_prompt.starts_with('-') ? prompt_read_as_option()
                                                         : prompt_too_large_for_terminal(stdin_prompt.size()));
  if (std::optional<EngineError> refusal = refused_as_root(launch.command)) return std::unexpected(std::move(*refusal));
  VR_LOG(target, log::Level::debug, "launch_agent prepared command", log::elapsed_ms_since(started));
  VR_EVENT(events::agent_started, launch.command.program, quoted_arguments(launch.command), launch.permissions);

  switch (launch.mode) {
    case LaunchMode::interactive: return run_interactive(launch.command);
    case LaunchMode::batch: return run_batch(launch.command, stdin_prompt, launch.idle_timeout);
    case LaunchMode::streaming: break;
  }
  return run_streaming(launch.command, stdin_prompt, launch.stream_to, launch.idle_timeout);
}

std::expected<AgentRunResult, EngineError> launch_agent(const std::string& model, const std::string& prompt,
                                                        const AgentLaunchOptions& options, StreamTo stream_to) {
  return run_launch(decide_launch(model, prompt, options, stream_to));
}

}  // namespace vantorel::engine
