#include "engine/agent/command.h"

#include "engine/config/model_spec.h"

namespace vantorel::engine {
namespace {

std::vector<std::string> claude_command(const AgentLaunchOptions& o) {
  std::vector<std::string> command = {"claude"};
  if (o.chrome) command.emplace_back("--chrome");
  if (o.model_variant) command.insert(command.end(), {"--model", *o.model_variant});
  if (o.auto_mode) command.insert(command.end(), {"--print", "--dangerously-skip-permissions"});
  if (o.auto_mode && o.stream) command.insert(command.end(), {"--output-format", "stream-json", "--verbose"});
  if (!o.auto_mode && o.skip_permissions) command.emplace_back("--dangerously-skip-permissions");
  return command;
}

std::vector<std::string> codex_command(const AgentLaunchOptions& o) {
  std::vector<std::string> command = {"codex"};
  if (o.auto_mode) command.emplace_back("exec");
  if (o.model_variant) command.insert(command.end(), {"-c", "model=\"" + *o.model_variant + "\""});
  if (o.cwd) command.insert(command.end(), {"-C", *o.cwd});
  if (o.stream) command.emplace_back("--json");
  if (o.skip_permissions)
    command.insert(command.end(), {"--sandbox", "danger-full-access", "-c", "approval_policy=\"never\""});
  else
    command.insert(command.end(), {"--sandbox", "workspace-write"});
  if (!o.skip_permissions && o.auto_mode) command.emplace_back("--full-auto");
  return command;
}

std::vector<std::string> gemini_command(const AgentLaunchOptions& o) {
  std::vector<std::string> command = {"gemini"};
  if (o.model_variant) command.insert(command.end(), {"-m", *o.model_variant});
  if (o.stream) command.insert(command.end(), {"--output-format", "stream-json"});
  if (o.skip_permissions) command.emplace_back("--yolo");
  return command;
}

}  // namespace

std::vector<std::string> build_agent_command(std::string_view backend, const AgentLaunchOptions& options) {
  switch (backend_of(ModelSpec{std::string(backend), std::nullopt})) {
    case AgentBackend::codex: return codex_command(options);
    case AgentBackend::gemini: return gemini_command(options);
    case AgentBackend::claude: break;
  }
  return claude_command(options);
}

}  // namespace vantorel::engine
