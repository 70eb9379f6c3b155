#include "engine/agent/launch.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <unistd.h>

#include "base/log.h"
#include "base/process.h"
#include "base/text.h"
#include "engine/agent/line_channel.h"
#include "engine/config/model_spec.h"

namespace vantorel::engine {
namespace {

constexpr std::string_view target = "vantorel_engine::agent";
constexpr std::size_t reader_buffer_size = 8192;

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

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a closed terminal must not stop the run
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Reads `pipe` line by line until end of file, sending each line. A "\r" before the
// "\n" goes with the terminator; undecodable bytes become U+FFFD and reading goes on, so
// the child never blocks on a full pipe.
void read_lines(FileDescriptor pipe, Stream stream, LineChannel& channel) {
  char buffer[reader_buffer_size];
  std::string pending;
  for (;;) {
    const ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t newline; (newline = pending.find('\n', start)) != std::string::npos; start = newline + 1) {
      std::string_view line(pending.data() + start, newline - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      channel.send(OutputLine{stream, lossy_utf8(line)});
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) channel.send(OutputLine{stream, lossy_utf8(pending)});
  channel.close_sender();
}

Command agent_command(const std::vector<std::string>& argv, const std::string& prompt,
                      const AgentLaunchOptions& options) {
  Command command{.program = argv.front(), .arguments = {argv.begin() + 1, argv.end()}};
  if (!prompt.empty()) command.arguments.push_back(prompt);
  if (options.cwd) command.directory = *options.cwd;
  return command;
}

std::expected<AgentRunResult, EngineError> run_interactive(Command command) {
  command.input = command.output = command.error = Stdio::inherit;
  const Clock::time_point started = Clock::now();
  auto child = Child::spawn(command);
  if (!child) return std::unexpected(EngineError(child.error()));
  VR_LOG(target, log::Level::debug, "agent spawned (interactive)", log::elapsed_ms_since(started));
  auto status = child->wait();
  if (!status) return std::unexpected(EngineError(status.error()));
  VR_LOG(target, log::Level::debug, "agent interactive completed", log::elapsed_ms_since(started));
  return AgentRunResult{"", "", status->code_or_one()};
}

std::expected<AgentRunResult, EngineError> run_batch(Command command) {
  const Clock::time_point started = Clock::now();
  auto output = run_captured_process(std::move(command));
  if (!output) return std::unexpected(EngineError(output.error()));
  VR_LOG(target, log::Level::debug, "agent batch completed", log::elapsed_ms_since(started));
  return AgentRunResult{lossy_utf8(output->stdout_bytes), lossy_utf8(output->stderr_bytes),
                        output->status.code_or_one()};
}

std::expected<AgentRunResult, EngineError> run_streaming(Command command) {
  command.input = Stdio::inherit;
  const Clock::time_point started = Clock::now();
  auto child = Child::spawn(command);
  if (!child) return std::unexpected(EngineError(child.error()));
  VR_LOG(target, log::Level::debug, "agent spawned", log::elapsed_ms_since(started));

  LineChannel channel(2);
  std::thread readers[2];
  try {
    readers[0] = std::thread(read_lines, child->take_stdout(), Stream::out, std::ref(channel));
    readers[1] = std::thread(read_lines, child->take_stderr(), Stream::err, std::ref(channel));
  } catch (...) {
    child->kill_and_reap();  // the started reader sees end of file and ends
    for (std::thread& reader : readers)
      if (reader.joinable()) reader.join();
    return std::unexpected(EngineError(EngineError::Kind::io, "failed to spawn thread"));
  }

  AgentRunResult result;
  bool first = true;
  while (auto line = channel.receive()) {
    if (first) {
      VR_LOG(target, log::Level::info, "agent produced first output", log::elapsed_ms_since(started));
      first = false;
    }
    const bool is_out = line->stream == Stream::out;
    line->text.push_back('\n');
    write_all(is_out ? STDOUT_FILENO : STDERR_FILENO, line->text);
    (is_out ? result.stdout_text : result.stderr_text).append(line->text);
  }
  auto status = child->wait();
  for (std::thread& reader : readers) reader.join();
  if (!status) return std::unexpected(EngineError(status.error()));
  VR_LOG(target, log::Level::debug, "agent streaming completed", log::elapsed_ms_since(started));
  result.exit_code = status->code_or_one();
  return result;
}

}  // namespace

std::expected<AgentRunResult, EngineError> launch_agent(const std::string& model, const std::string& prompt,
                                                        const AgentLaunchOptions& options) {
  const Clock::time_point started = Clock::now();
  const ModelSpec spec = parse_model(model);
  AgentLaunchOptions resolved = options;
  if (!resolved.model_variant) resolved.model_variant = spec.variant;
  const std::vector<std::string> argv = build_agent_command(spec.backend, resolved);
  VR_LOG(target, log::Level::debug, "launch_agent prepared command", log::elapsed_ms_since(started));
  VR_LOG(target, log::Level::debug, "spawning agent command", log::Field{"program", argv.front()},
         log::Field{"args", quoted_list(argv, 1)});

  Command command = agent_command(argv, prompt, resolved);
  if (!resolved.auto_mode) return run_interactive(std::move(command));
  if (!resolved.stream) return run_batch(std::move(command));
  return run_streaming(std::move(command));
}

}  // namespace vantorel::engine
