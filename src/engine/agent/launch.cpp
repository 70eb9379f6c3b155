#include "engine/agent/launch.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include "base/events.h"
#include "base/log.h"
#include "base/process.h"
#include "engine/agent/output_limit.h"
#include "engine/agent/streaming.h"
#include "engine/config/model_spec.h"

namespace vantorel::engine {
namespace {

constexpr std::string_view target = events::agent_target;

using Clock = std::chrono::steady_clock;

// ["a", "b"]: the arguments as a bracketed list of quoted strings.
std::string quoted_list(const std::vector<std::string>& items, std::size_t from) {
  std::string text = "[";
  for (std::size_t i = from; i < items.size(); ++i) {
    if (i > from) text += ", ";
    text += '"';
    for (char c : items[i]) {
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

std::expected<AgentRunResult, EngineError> run_batch(Command command, std::string_view stdin_prompt) {
  const Clock::time_point started = Clock::now();
  try {
    auto output = run_captured_process(std::move(command),
                                       CaptureOptions{.input = stdin_prompt, .keep_limit = agent_output_limit});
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
std::optional<EngineError> refused_as_root(const std::vector<std::string>& argv) {
  if (argv.front() != "claude" || std::ranges::find(argv, "--dangerously-skip-permissions") == argv.end())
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

std::expected<AgentRunResult, EngineError> launch_agent(const std::string& model, const std::string& prompt,
                                                        const AgentLaunchOptions& options, StreamTo stream_to) {
  const Clock::time_point started = Clock::now();
  // A prompt the program would read as an option ("--help ...") never becomes an argument.
  const bool reads_as_option = prompt.starts_with('-');
  const bool prompt_on_stdin = prompt.size() > prompt_argument_limit || reads_as_option;
  if (prompt_on_stdin && !options.auto_mode)
    return std::unexpected(reads_as_option ? prompt_read_as_option() : prompt_too_large_for_terminal(prompt.size()));
  const ModelSpec spec = parse_model(model);
  AgentLaunchOptions resolved = options;
  if (!resolved.model_variant) resolved.model_variant = spec.variant;
  const std::vector<std::string> argv = build_agent_command(spec.backend, resolved);
  if (std::optional<EngineError> refusal = refused_as_root(argv)) return std::unexpected(std::move(*refusal));
  VR_LOG(target, log::Level::debug, "launch_agent prepared command", log::elapsed_ms_since(started));
  VR_EVENT(events::agent_started, argv.front(), quoted_list(argv, 1),
           std::string(permissions_name(permissions_of(resolved))));

  Command command{.program = argv.front(), .arguments = {argv.begin() + 1, argv.end()}};
  if (resolved.cwd) command.directory = *resolved.cwd;
  // No agent outlives the caller: the kernel ends it when the caller dies (SIGTERM, so that
  // it can stop the tools it runs), and a headless one leads a process group of its own,
  // ended as a group. An interactive one stays in the terminal's foreground group.
  command.parent_death_signal = SIGTERM;
  command.own_process_group = resolved.auto_mode;
  // claude --print and gemini read a prompt from stdin when none is given as an argument;
  // codex exec does when its prompt argument is "-".
  if (prompt_on_stdin && backend_of(spec) == AgentBackend::codex) command.arguments.emplace_back("-");
  if (!prompt_on_stdin && !prompt.empty()) {
    if (std::optional<std::string> before = prompt_switch(spec.backend, resolved)) command.arguments.push_back(*before);
    command.arguments.push_back(prompt);
  }
  const std::string_view stdin_prompt = prompt_on_stdin ? std::string_view(prompt) : std::string_view();

  if (!resolved.auto_mode) return run_interactive(std::move(command));
  if (!resolved.stream) return run_batch(std::move(command), stdin_prompt);
  return run_streaming(std::move(command), stdin_prompt, stream_to);
}

}  // namespace vantorel::engine
