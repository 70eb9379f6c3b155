/*
 * Pins down the exact argument lists build_agent_command produces for the claude, codex and gemini
 * programs under combinations of AgentLaunchOptions. Tables pair a backend, options and the
 * expected argv and compare whole vectors, so the order of switches is checked as well as their
 * presence. Further tests cover how allowed commands and git folders reach each program, the
 * permission label shown to a person, the switch that keeps gemini open after its prompt, and
 * gemini model naming. The last test checks the switch list each program declares against the
 * switches its builder emits.
 */
#include "engine/agent/command.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace vantorel::engine {
namespace {

using Argv = std::vector<std::string>;

TEST(BuildAgentCommand, EveryProgramInEveryMode) {
  // Each row holds the program name as given, the options, and the exact argv expected.
  struct Case {
    std::string backend;
    AgentLaunchOptions options;
    Argv expected;
  };
  // The backend name is matched regardless of case, and an unknown name such as foo falls back to
  // claude. For claude, --chrome precedes --model. Without auto_mode, stream and read_only add
  // nothing, and options a program does not use, like cwd for claude or cwd and chrome for gemini,
  // are dropped.
  const Case cases[] = {
      // claude: headless edits files only unless yolo; text-only agents get no tools at all.
      {"claude", {.auto_mode = true}, {"claude", "--print", "--permission-mode", "acceptEdits"}},
      {"claude",
       {.model_variant = "opus", .auto_mode = true, .stream = true, .chrome = true},
       {"claude", "--chrome", "--model", "opus", "--print", "--permission-mode", "acceptEdits", "--output-format",
        "stream-json", "--verbose"}},
      {"claude",
       {.auto_mode = true, .skip_permissions = true},
       {"claude", "--print", "--dangerously-skip-permissions"}},
      {"claude", {.auto_mode = true, .read_only = true}, {"claude", "--print", "--tools=", "--strict-mcp-config"}},
      {"claude",
       {.model_variant = "opus", .skip_permissions = true},
       {"claude", "--model", "opus", "--dangerously-skip-permissions"}},
      {"claude", {.stream = true, .read_only = true}, {"claude"}},  // interactive: the person decides
      {"Claude", {.cwd = "/w"}, {"claude"}},
      {"foo", {.model_variant = "x"}, {"claude", "--model", "x"}},
      // codex: exec has no --full-auto any more; workspace-write is what it gave.
      {"codex", {}, {"codex", "--sandbox", "workspace-write"}},
      {"codex", {.cwd = "/w", .auto_mode = true}, {"codex", "exec", "-C", "/w", "--sandbox", "workspace-write"}},
      {"codex",
       {.model_variant = "o3", .cwd = "/w", .auto_mode = true, .stream = true, .skip_permissions = true},
       {"codex", "exec", "-c", "model=\"o3\"", "-C", "/w", "--json", "--sandbox", "danger-full-access", "-c",
        "approval_policy=\"never\""}},
      {"codex",
       {.auto_mode = true, .read_only = true},
       {"codex", "exec", "--sandbox", "read-only", "--disable", "shell_tool"}},
      {"codex", {.model_variant = "a\"b"}, {"codex", "-c", "model=\"a\"b\"", "--sandbox", "workspace-write"}},
      {"codex", {.stream = true}, {"codex", "--sandbox", "workspace-write"}},  // events come from exec only
      // gemini: names it knows, and its approval modes.
      {"gemini", {.cwd = "/w", .chrome = true}, {"gemini"}},
      {"gemini", {.auto_mode = true}, {"gemini", "--approval-mode=auto_edit"}},
      {"gemini",
       {.model_variant = "2.5-pro", .auto_mode = true, .stream = true, .skip_permissions = true},
       {"gemini", "-m", "gemini-2.5-pro", "--output-format", "stream-json", "--approval-mode=yolo"}},
      {"gemini", {.stream = true}, {"gemini"}},  // interactive: no event stream
      {"gemini",
       {.model_variant = "flash", .auto_mode = true, .read_only = true},
       {"gemini", "-m", "flash", "--approval-mode=default"}},
  };
  // For codex, exec and -C appear only in auto mode, and the model goes through -c model=....
  // skip_permissions swaps workspace-write for danger-full-access plus approval_policy never, and
  // read_only adds --disable shell_tool. For gemini, skip_permissions and read_only choose the
  // yolo and default approval modes.
  for (const Case& c : cases) EXPECT_EQ(build_agent_command(c.backend, c.options), c.expected) << c.backend;
}

// The configuration's `allow` (and a step's own) reach each program through its own
// switches, for edit-only runs alone: a run that asks, or may do anything, needs none.
TEST(BuildAgentCommand, AllowedCommandsThroughEachProgramsSwitches) {
  const std::vector<std::string> allowed{"pytest", "git commit"};
  // In a plain checkout the own and common git folders are the same path.
  const GitFolders checkout{"/r/.git", "/r/.git"};
  // A linked worktree's own folder sits under the shared folder's worktrees.
  const GitFolders worktree{"/r/.git/worktrees/w", "/r/.git"};
  // These are the paths under the common folder that the codex profile marks read even after
  // granting write to .git. They are kept as one raw string so they splice into the expected TOML.
  const std::string protected_in_r = R"("/r/.git/hooks"="read", "/r/.git/config"="read", )"
                                     R"("/r/.git/config.worktree"="read", "/r/.git/info"="read", )"
                                     R"("/r/.git/modules"="read")";
  struct Case {
    std::string backend;
    AgentLaunchOptions options;
    Argv expected;
  };
  // claude gets a single --allowedTools switch with each command as Bash(cmd:*), and drops it when
  // asking first, read-only or skipping permissions. gemini gets one run_shell_command(cmd)
  // argument per command. codex switches to a named profile only when an allowed git command meets
  // known git folders in auto mode.
  const Case cases[] = {
      {"claude",
       {.auto_mode = true, .allowed_commands = allowed},
       {"claude", "--print", "--permission-mode", "acceptEdits", "--allowedTools=Bash(pytest:*),Bash(git commit:*)"}},
      {"claude", {.allowed_commands = allowed}, {"claude"}},
      {"claude",
       {.auto_mode = true, .skip_permissions = true, .allowed_commands = allowed},
       {"claude", "--print", "--dangerously-skip-permissions"}},
      {"claude",
       {.auto_mode = true, .read_only = true, .allowed_commands = allowed},
       {"claude", "--print", "--tools=", "--strict-mcp-config"}},
      {"gemini",
       {.auto_mode = true, .allowed_commands = allowed},
       {"gemini", "--allowed-tools", "run_shell_command(pytest)", "run_shell_command(git commit)",
        "--approval-mode=auto_edit"}},
      // codex runs commands in its sandbox anyway; a git command makes the git folders
      // writable, but for what would run code unseen.
      {"codex",
       {.auto_mode = true, .allowed_commands = {"pytest"}, .git_folders = checkout},
       {"codex", "exec", "--sandbox", "workspace-write"}},
      {"codex", {.auto_mode = true, .allowed_commands = allowed}, {"codex", "exec", "--sandbox", "workspace-write"}},
      {"codex",
       {.auto_mode = true, .allowed_commands = allowed, .git_folders = checkout},
       {"codex", "exec", "-c",
        R"(permissions.vantorel={extends=":workspace", filesystem={"/r/.git"="write", )" + protected_in_r + "}}", "-c",
        "default_permissions=\"vantorel\""}},
      {"codex",
       {.auto_mode = true, .allowed_commands = allowed, .git_folders = worktree},
       {"codex", "exec", "-c",
        R"(permissions.vantorel={extends=":workspace", filesystem={"/r/.git"="write", )"
        R"("/r/.git/worktrees/w"="write", )" +
            protected_in_r + R"(, "/r/.git/worktrees/w/config.worktree"="read"}})",
        "-c", "default_permissions=\"vantorel\""}},
      {"codex", {.allowed_commands = allowed, .git_folders = checkout}, {"codex", "--sandbox", "workspace-write"}},
  };
  // A worktree profile lists the common folder, then its own folder, as write. After the common
  // protections it adds read for the worktree's own config.worktree.
  for (const Case& c : cases) EXPECT_EQ(build_agent_command(c.backend, c.options), c.expected) << c.backend;

  // A folder's name is a TOML string in the profile, quotes and all.
  const Argv odd = build_agent_command(
      "codex", {.auto_mode = true, .allowed_commands = {"git"}, .git_folders = GitFolders{"/a\"b\\c", "/a\"b\\c"}});
  // odd[3] is the profile value after codex, exec and -c. The quote and backslash in the folder
  // name appear escaped in the TOML key, and the derived hooks path carries the same escaping.
  EXPECT_TRUE(odd[3].find(R"(filesystem={"/a\"b\\c"="write", "/a\"b\\c/hooks"="read")") != std::string::npos) << odd[3];
}

TEST(PermissionsLabel, SaysWhatEachProgramMayDo) {
  const std::vector<std::string> allowed{"pytest", "git commit"};
  const GitFolders checkout{"/r/.git", "/r/.git"};
  // Labels follow the same choices as the argv: no auto mode asks first, read_only outranks
  // allowed commands, and allowed commands are listed in order after edits files.
  EXPECT_EQ(permissions_label("claude", {}), "asks first");
  EXPECT_EQ(permissions_label("claude", {.auto_mode = true}), "edits files only");
  EXPECT_EQ(permissions_label("claude", {.auto_mode = true, .allowed_commands = allowed}),
            "edits files; runs pytest, git commit");
  EXPECT_EQ(permissions_label("gemini", {.auto_mode = true, .allowed_commands = allowed}),
            "edits files; runs pytest, git commit");
  // codex runs commands in its sandbox even without an allow list, so its auto label names the
  // sandbox limits. An allowed git command with git folders adds that git may commit.
  EXPECT_EQ(permissions_label("codex", {.auto_mode = true}),
            "edits files; runs commands in its sandbox (no network, writes only in the repository)");
  EXPECT_EQ(permissions_label("codex", {.auto_mode = true, .allowed_commands = allowed, .git_folders = checkout}),
            "edits files; runs commands in its sandbox (no network, writes only in the repository; git may commit)");
  // skip_permissions gives full access regardless of other options shown.
  EXPECT_EQ(permissions_label("codex", {.auto_mode = true, .skip_permissions = true}), "full access");
  EXPECT_EQ(permissions_label("claude", {.auto_mode = true, .read_only = true, .allowed_commands = allowed}),
            "read-only");
}

TEST(PromptSwitch, OnlyGeminiStaysInteractiveAfterItsPrompt) {
  // gemini takes -i only in interactive runs; in auto mode, and for claude, no switch is returned.
  EXPECT_EQ(prompt_switch("gemini", {}), std::optional<std::string>("-i"));
  EXPECT_EQ(prompt_switch("gemini", {.auto_mode = true}), std::nullopt);
  EXPECT_EQ(prompt_switch("claude", {}), std::nullopt);
}

TEST(GeminiModelName, KnownNamesPassVariantsGetThePrefix) {
  const std::pair<std::string, std::string> cases[] = {
      {"2.5-pro", "gemini-2.5-pro"}, {"gemini-2.5-flash", "gemini-2.5-flash"},  {"auto", "auto"}, {"pro", "pro"},
      {"flash-lite", "flash-lite"},  {"3-pro-preview", "gemini-3-pro-preview"},
  };
  // Bare version strings such as 2.5-pro or 3-pro-preview gain the gemini- prefix. Names already
  // prefixed, and words like auto, pro and flash-lite, pass unchanged.
  for (const auto& [variant, name] : cases) EXPECT_EQ(gemini_model_name(variant), name) << variant;
}

TEST(AgentSwitches, EverySwitchABuilderCanPass) {
  // The codex and gemini lists are compared exactly, order included, while claude's list is only
  // required to contain each switch.
  EXPECT_EQ(agent_switches("codex"), (Argv{"exec", "-c", "-C", "--sandbox", "--disable", "--json"}));
  const Argv claude = agent_switches("claude");
  for (const char* expected : {"--chrome", "--model", "--print", "--permission-mode", "--allowedTools", "--tools",
                               "--strict-mcp-config", "--dangerously-skip-permissions", "--output-format", "--verbose"})
    EXPECT_NE(std::ranges::find(claude, expected), claude.end()) << expected;
  EXPECT_EQ(agent_switches("gemini"), (Argv{"-m", "--allowed-tools", "--approval-mode", "--output-format", "-i"}));
}

}  // namespace
}  // namespace vantorel::engine
