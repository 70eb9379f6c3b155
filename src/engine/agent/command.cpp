#include "engine/agent/command.h"

#include <algorithm>

#include "engine/config/model_spec.h"

namespace vantorel::engine {
namespace {

// claude 2.1.348, `claude --help`: --print, --model, --chrome, --permission-mode (choices
// include acceptEdits), --dangerously-skip-permissions, --tools ("" for none),
// --strict-mcp-config (only the MCP servers given on the command line: none),
// --output-format stream-json (needs --verbose with --print).
std::vector<std::string> claude_command(const AgentLaunchOptions& o) {
  std::vector<std::string> command = {"claude"};
  if (o.chrome) command.emplace_back("--chrome");
  if (o.model_variant) command.insert(command.end(), {"--model", *o.model_variant});
  if (o.auto_mode) command.emplace_back("--print");
  switch (permissions_of(o)) {
    case AgentPermissions::ask: break;
    case AgentPermissions::edit_only: command.insert(command.end(), {"--permission-mode", "acceptEdits"}); break;
    case AgentPermissions::full: command.emplace_back("--dangerously-skip-permissions"); break;
    // --tools takes several values: one argument "--tools=" so that it takes no other.
    case AgentPermissions::read_only: command.insert(command.end(), {"--tools=", "--strict-mcp-config"}); break;
  }
  if (o.auto_mode && o.stream) command.insert(command.end(), {"--output-format", "stream-json", "--verbose"});
  return command;
}

// codex 0.169, `codex exec --help`: exec, -c key=value, -C DIR, --json, --sandbox
// (read-only | workspace-write | danger-full-access), --disable FEATURE. exec no longer
// takes --full-auto; its approval policy is always "never", so workspace-write gives what
// --full-auto gave. `--disable shell_tool` removes the command tool; the read-only sandbox
// refuses every patch.
std::vector<std::string> codex_command(const AgentLaunchOptions& o) {
  std::vector<std::string> command = {"codex"};
  if (o.auto_mode) command.emplace_back("exec");
  if (o.model_variant) command.insert(command.end(), {"-c", "model=\"" + *o.model_variant + "\""});
  if (o.cwd) command.insert(command.end(), {"-C", *o.cwd});
  // Events stream only from exec: the interactive program refuses --json.
  if (o.auto_mode && o.stream) command.emplace_back("--json");
  switch (permissions_of(o)) {
    case AgentPermissions::full:
      command.insert(command.end(), {"--sandbox", "danger-full-access", "-c", "approval_policy=\"never\""});
      break;
    case AgentPermissions::read_only:
      command.insert(command.end(), {"--sandbox", "read-only", "--disable", "shell_tool"});
      break;
    case AgentPermissions::ask:
    case AgentPermissions::edit_only: command.insert(command.end(), {"--sandbox", "workspace-write"}); break;
  }
  return command;
}

// gemini-cli 0.9 and later (its documentation: `gemini --help`): -m/--model, a positional
// prompt runs once and exits, -i/--prompt-interactive PROMPT stays interactive,
// --output-format stream-json, --approval-mode (default | auto_edit | yolo; --yolo is
// deprecated for --approval-mode=yolo). Headless with the default mode, gemini refuses
// every tool that would need approval: what is left only reads.
std::vector<std::string> gemini_command(const AgentLaunchOptions& o) {
  std::vector<std::string> command = {"gemini"};
  if (o.model_variant) command.insert(command.end(), {"-m", gemini_model_name(*o.model_variant)});
  if (o.auto_mode && o.stream) command.insert(command.end(), {"--output-format", "stream-json"});
  switch (permissions_of(o)) {
    case AgentPermissions::full: command.emplace_back("--approval-mode=yolo"); break;
    case AgentPermissions::edit_only: command.emplace_back("--approval-mode=auto_edit"); break;
    case AgentPermissions::read_only: command.emplace_back("--approval-mode=default"); break;
    case AgentPermissions::ask: break;
  }
  return command;
}

}  // namespace

AgentPermissions permissions_of(const AgentLaunchOptions& options) {
  if (options.skip_permissions) return AgentPermissions::full;
  if (!options.auto_mode) return AgentPermissions::ask;
  return options.read_only ? AgentPermissions::read_only : AgentPermissions::edit_only;
}

std::string_view permissions_name(AgentPermissions permissions) {
  switch (permissions) {
    case AgentPermissions::ask: return "asks first";
    case AgentPermissions::edit_only: return "edits files only";
    case AgentPermissions::full: return "full access";
    case AgentPermissions::read_only: return "read-only";
  }
  return "";
}

std::vector<std::string> build_agent_command(std::string_view backend, const AgentLaunchOptions& options) {
  switch (backend_of(ModelSpec{std::string(backend), std::nullopt})) {
    case AgentBackend::codex: return codex_command(options);
    case AgentBackend::gemini: return gemini_command(options);
    case AgentBackend::claude: break;
  }
  return claude_command(options);
}

std::optional<std::string> prompt_switch(std::string_view backend, const AgentLaunchOptions& options) {
  if (backend == "gemini" && !options.auto_mode) return "-i";
  return std::nullopt;
}

std::string gemini_model_name(std::string_view variant) {
  constexpr std::string_view aliases[] = {"auto", "pro", "flash", "flash-lite"};
  if (variant.starts_with("gemini-") || std::ranges::find(aliases, variant) != std::end(aliases))
    return std::string(variant);
  return "gemini-" + std::string(variant);
}

std::uint64_t context_window(std::string_view backend) {
  switch (backend_of(ModelSpec{std::string(backend), std::nullopt})) {
    case AgentBackend::codex: return 400000;
    case AgentBackend::gemini: return 1048576;
    case AgentBackend::claude: break;
  }
  return 200000;
}

std::vector<std::string> agent_switches(std::string_view backend) {
  std::vector<std::string> switches;
  for (const bool auto_mode : {true, false})
    for (const bool stream : {false, true})
      for (const bool skip : {false, true})
        for (const bool read_only : {false, true}) {
          const AgentLaunchOptions options{.model_variant = "m",
                                           .cwd = "d",
                                           .auto_mode = auto_mode,
                                           .stream = stream,
                                           .skip_permissions = skip,
                                           .chrome = true,
                                           .read_only = read_only};
          std::vector<std::string> command = build_agent_command(backend, options);
          if (auto prompt = prompt_switch(backend, options)) command.push_back(*prompt);
          for (std::string& argument : command) {
            if (!argument.starts_with('-') && argument != "exec") continue;
            if (const std::size_t equals = argument.find('=');
                equals != std::string::npos && argument.starts_with("--"))
              argument.resize(equals);
            if (std::ranges::find(switches, argument) == switches.end()) switches.push_back(argument);
          }
        }
  return switches;
}

}  // namespace vantorel::engine
