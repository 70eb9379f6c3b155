#include "engine/agent/command.h"

#include <algorithm>

#include "base/text.h"
#include "engine/config/model_spec.h"

namespace vantorel::engine {
namespace {

bool is_git_command(const std::string& command) { return command == "git" || command.starts_with("git "); }

// Whether a codex run may write the git folders: it edits files, a git command is allowed,
// and the folders are known.
bool codex_writes_git(const AgentLaunchOptions& o) {
  return permissions_of(o) == AgentPermissions::edit_only && o.git_folders &&
         std::ranges::any_of(o.allowed_commands, is_git_command);
}

// `text` as a TOML basic string.
std::string toml_string(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      constexpr char hex[] = "0123456789ABCDEF";
      quoted += "\\u00";
      quoted += hex[(c >> 4) & 0xf];
      quoted += hex[c & 0xf];
    } else {
      quoted += c;
    }
  }
  return quoted + '"';
}

// codex's permission profile for a run that may commit: its workspace sandbox (the working
// directory and the temporary folders writable, no network), and the git folders writable
// but for what would run code or change git's behaviour unseen (hooks, configuration,
// attributes, submodules' git folders), which no diff shows.
std::string codex_git_profile(const GitFolders& folders) {
  const std::string common = lossy_utf8(folders.common.string());
  const std::string own = lossy_utf8(folders.own.string());
  // A linked worktree's own folder is named too: the workspace keeps the folder its `.git`
  // file points to read-only, and the closer path decides.
  std::string entries = toml_string(common) + "=\"write\"";
  if (own != common) entries += ", " + toml_string(own) + "=\"write\"";
  for (const char* protected_path : {"hooks", "config", "config.worktree", "info", "modules"})
    entries += ", " + toml_string(common + "/" + protected_path) + "=\"read\"";
  if (own != common) entries += ", " + toml_string(own + "/config.worktree") + "=\"read\"";
  return "permissions.vantorel={extends=\":workspace\", filesystem={" + entries + "}}";
}

// claude 2.1.348, `claude --help`: --print, --model, --chrome, --permission-mode (choices
// include acceptEdits), --dangerously-skip-permissions, --tools ("" for none),
// --strict-mcp-config (only the MCP servers given on the command line: none),
// --output-format stream-json (needs --verbose with --print), --allowedTools (tool rules;
// Bash(git commit:*) is the command "git commit" with any arguments). acceptEdits lets
// commands that only read or write files in the working directory through; any other is
// refused unless a rule allows it.
std::vector<std::string> claude_switches(const AgentLaunchOptions& o) {
  std::vector<std::string> switches;
  if (o.chrome) switches.emplace_back("--chrome");
  if (o.model_variant) switches.insert(switches.end(), {"--model", *o.model_variant});
  if (o.auto_mode) switches.emplace_back("--print");
  switch (permissions_of(o)) {
    case AgentPermissions::ask: break;
    case AgentPermissions::edit_only:
      switches.insert(switches.end(), {"--permission-mode", "acceptEdits"});
      // --allowedTools takes several values: one argument "--allowedTools=a,b" takes no other.
      if (!o.allowed_commands.empty()) {
        std::vector<std::string> rules;
        for (const std::string& command : o.allowed_commands) rules.push_back("Bash(" + command + ":*)");
        switches.push_back("--allowedTools=" + join(rules, ","));
      }
      break;
    case AgentPermissions::full: switches.emplace_back("--dangerously-skip-permissions"); break;
    // --tools takes several values: one argument "--tools=" so that it takes no other.
    case AgentPermissions::read_only: switches.insert(switches.end(), {"--tools=", "--strict-mcp-config"}); break;
  }
  if (o.auto_mode && o.stream) switches.insert(switches.end(), {"--output-format", "stream-json", "--verbose"});
  return switches;
}

// codex 0.169, `codex exec --help`: exec, -c key=value, -C DIR, --json, --sandbox
// (read-only | workspace-write | danger-full-access), --disable FEATURE. exec no longer
// takes --full-auto; its approval policy is always "never", so workspace-write gives what
// --full-auto gave. `--disable shell_tool` removes the command tool; the read-only sandbox
// refuses every patch. workspace-write runs every command in the sandbox and keeps `.git`
// read-only, so git cannot commit; a permission profile (`permissions.<name>` extending
// the built-in ":workspace", chosen by `default_permissions`, which excludes --sandbox)
// sets the access of single paths.
std::vector<std::string> codex_switches(const AgentLaunchOptions& o) {
  std::vector<std::string> switches;
  if (o.auto_mode) switches.emplace_back("exec");
  if (o.model_variant) switches.insert(switches.end(), {"-c", "model=\"" + *o.model_variant + "\""});
  if (o.cwd) switches.insert(switches.end(), {"-C", *o.cwd});
  // Events stream only from exec: the interactive program refuses --json.
  if (o.auto_mode && o.stream) switches.emplace_back("--json");
  switch (permissions_of(o)) {
    case AgentPermissions::full:
      switches.insert(switches.end(), {"--sandbox", "danger-full-access", "-c", "approval_policy=\"never\""});
      break;
    case AgentPermissions::read_only:
      switches.insert(switches.end(), {"--sandbox", "read-only", "--disable", "shell_tool"});
      break;
    case AgentPermissions::edit_only:
      if (codex_writes_git(o)) {
        switches.insert(switches.end(),
                        {"-c", codex_git_profile(*o.git_folders), "-c", "default_permissions=\"vantorel\""});
        break;
      }
      [[fallthrough]];
    case AgentPermissions::ask: switches.insert(switches.end(), {"--sandbox", "workspace-write"}); break;
  }
  return switches;
}

// gemini-cli 0.9 and later (its documentation: `gemini --help`): -m/--model, a positional
// prompt runs once and exits, -i/--prompt-interactive PROMPT stays interactive,
// --output-format stream-json, --approval-mode (default | auto_edit | yolo; --yolo is
// deprecated for --approval-mode=yolo), --allowed-tools (tools that run without
// confirmation; run_shell_command(git commit) is that command with any arguments; it takes
// several values, so a switch follows it). Headless with the default mode, gemini refuses
// every tool that would need approval: what is left only reads.
std::vector<std::string> gemini_switches(const AgentLaunchOptions& o) {
  std::vector<std::string> switches;
  if (o.model_variant) switches.insert(switches.end(), {"-m", gemini_model_name(*o.model_variant)});
  if (o.auto_mode && o.stream) switches.insert(switches.end(), {"--output-format", "stream-json"});
  switch (permissions_of(o)) {
    case AgentPermissions::full: switches.emplace_back("--approval-mode=yolo"); break;
    case AgentPermissions::edit_only:
      if (!o.allowed_commands.empty()) {
        switches.emplace_back("--allowed-tools");
        for (const std::string& command : o.allowed_commands) switches.push_back("run_shell_command(" + command + ")");
      }
      switches.emplace_back("--approval-mode=auto_edit");
      break;
    case AgentPermissions::read_only: switches.emplace_back("--approval-mode=default"); break;
    case AgentPermissions::ask: break;
  }
  return switches;
}

}  // namespace

AgentPermissions permissions_of(const AgentLaunchOptions& options) {
  if (options.skip_permissions) return AgentPermissions::full;
  if (!options.auto_mode) return AgentPermissions::ask;
  return options.read_only ? AgentPermissions::read_only : AgentPermissions::edit_only;
}

std::string permissions_label(std::string_view backend, const AgentLaunchOptions& options) {
  switch (permissions_of(options)) {
    case AgentPermissions::ask: return "asks first";
    case AgentPermissions::full: return "full access";
    case AgentPermissions::read_only: return "read-only";
    case AgentPermissions::edit_only: break;
  }
  if (backend_of(ModelSpec{std::string(backend), std::nullopt}) == AgentBackend::codex)
    return codex_writes_git(options)
               ? "edits files; runs commands in its sandbox (no network, writes only in the repository; git may commit)"
               : "edits files; runs commands in its sandbox (no network, writes only in the repository)";
  if (options.allowed_commands.empty()) return "edits files only";
  return "edits files; runs " + join(options.allowed_commands, ", ");
}

std::string_view agent_program(std::string_view backend) {
  switch (backend_of(ModelSpec{std::string(backend), std::nullopt})) {
    case AgentBackend::codex: return "codex";
    case AgentBackend::gemini: return "gemini";
    case AgentBackend::claude: break;
  }
  return "claude";
}

std::vector<std::string> build_agent_command(std::string_view backend, const AgentLaunchOptions& options) {
  std::vector<std::string> switches;
  switch (backend_of(ModelSpec{std::string(backend), std::nullopt})) {
    case AgentBackend::codex: switches = codex_switches(options); break;
    case AgentBackend::gemini: switches = gemini_switches(options); break;
    case AgentBackend::claude: switches = claude_switches(options); break;
  }
  switches.insert(switches.begin(), std::string(agent_program(backend)));
  return switches;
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
                                           .read_only = read_only,
                                           .allowed_commands = {"git commit"},
                                           .git_folders = GitFolders{"g", "g"}};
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
