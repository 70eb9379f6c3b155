// The command lines of the three agent programs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::engine {

struct AgentLaunchOptions {
  std::optional<std::string> model_variant;  // the model to ask the program for
  std::optional<std::string> cwd;            // the child's working directory (codex also gets it as -C)
  bool auto_mode = false;                    // headless: work on the prompt and exit
  bool stream = false;                       // ask for a JSON event stream on stdout
  bool skip_permissions = false;             // act without asking for approval
  bool chrome = false;                       // claude only: browser integration
};

// Program name (element 0) and arguments for the backend named `backend`: "codex" and
// "gemini" by exact name, claude for every other name. The prompt is not included.
std::vector<std::string> build_agent_command(std::string_view backend, const AgentLaunchOptions& options);

}  // namespace vantorel::engine
