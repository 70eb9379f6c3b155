// The command lines of the three agent programs, as the programs are today: claude 2.1
// (claude-agent-sdk 0.2.195 bundles 2.1.348), codex 0.169, gemini-cli 0.9 and later
// (documented switches; gemini cannot run here). Where a switch comes from is said beside
// it in command.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/git_folders.h"

namespace vantorel::engine {

struct AgentLaunchOptions {
  std::optional<std::string> model_variant;  // the model to ask the program for
  std::optional<std::string> cwd;            // the child's working directory (codex also gets it as -C)
  bool auto_mode = false;                    // headless: work on the prompt and exit
  bool stream = false;                       // ask for a JSON event stream on stdout
  bool skip_permissions = false;             // act without asking for approval: every tool, no sandbox
  bool chrome = false;                       // claude only: browser integration
  bool read_only = false;                    // headless and asked only for text: no tool that writes or runs anything
  // Commands an edit-only run may also run ("pytest", "git commit": allowed_commands.h),
  // passed with each program's own switches.
  std::vector<std::string> allowed_commands{};
  // The git folders of `cwd`. codex runs every command in its sandbox, whose git folder is
  // read-only: when a git command is allowed, they become writable (their hooks and
  // configuration stay read-only), so that git can commit.
  std::optional<GitFolders> git_folders{};
};

// What a run may do, as the options decide it.
enum class AgentPermissions {
  ask,        // interactive: the program asks the person at the terminal
  edit_only,  // headless: file edits in the working directory go through, the rest is refused
  full,       // every tool, no sandbox (the configuration's yolo)
  read_only,  // no tool that writes or runs anything (agents asked only for text)
};
AgentPermissions permissions_of(const AgentLaunchOptions& options);

// How a person reads what a run of `backend` may do: "asks first", "full access",
// "read-only", and for an edit-only run what that really allows the program ("edits files
// only"; "edits files; runs pytest, git commit"; codex, which runs every command in its
// sandbox: "edits files; runs commands in its sandbox (...)").
std::string permissions_label(std::string_view backend, const AgentLaunchOptions& options);

// The program of the backend named `backend`: "codex" and "gemini" by exact name, "claude"
// for every other name.
std::string_view agent_program(std::string_view backend);

// Program name (element 0, agent_program's) and arguments for the backend named `backend`.
// The prompt is not included.
std::vector<std::string> build_agent_command(std::string_view backend, const AgentLaunchOptions& options);

// The switch that must come right before a prompt given as an argument, when the program
// needs one (gemini's -i, to stay interactive after the prompt).
std::optional<std::string> prompt_switch(std::string_view backend, const AgentLaunchOptions& options);

// The model name gemini knows for a variant: its aliases (auto, pro, flash, flash-lite)
// and names that begin with "gemini-" as they are, any other with "gemini-" before it
// ("2.5-pro" is gemini-2.5-pro).
std::string gemini_model_name(std::string_view variant);

// The tokens a program's models take in at most, as their makers publish them (claude's
// models 200,000; codex's gpt-5 family 400,000; gemini's 1,048,576): a prompt over it
// cannot run.
std::uint64_t context_window(std::string_view backend);

// Every switch the builders can pass to `backend` (for checking them against the
// program's --help), in the order they first appear.
std::vector<std::string> agent_switches(std::string_view backend);

}  // namespace vantorel::engine
