/*
 * Checks launch_agent and run_launch against a fake agent. The FakeClaude fixture writes a shell
 * script named claude into a temporary directory, puts that directory first on PATH, and so runs
 * the script instead of a real agent. events_of captures the log events of one launch as text
 * lines, and the idle-timeout test calls decide_launch and run_launch directly.
 */
#include "engine/agent/launch.h"

#include <sys/stat.h>

#include <chrono>

#include <gtest/gtest.h>

#include "base/log.h"
#include "support/temp_dir.h"

namespace vantorel::engine {
namespace {

// A claude on PATH that runs `script`.
class FakeClaude : public ::testing::Test {
 protected:
  void script(const std::string& body) {
    const auto path = bin_ / "claude";
    // The file must be made executable with mode 0755, or the launch cannot run it.
    testing::write_file(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
  }

  std::vector<std::string> events_of(const AgentLaunchOptions& options) {
    std::vector<std::string> events;
    log::set_sink([&](const log::Event& event) {
      EXPECT_EQ(event.target, "vantorel_engine::agent");
      // Each line is the level (info or debug), the message, and every field but elapsed_ms, whose
      // value varies.
      std::string line = std::string(event.level == log::Level::info ? "info " : "debug ") + std::string(event.message);
      for (const log::Field& field : event.fields)
        if (field.name != "elapsed_ms") line += " " + std::string(field.name) + "=" + log::to_string(field.value);
      events.push_back(line);
    });
    // "claude:opus" is split into program claude with --model opus, as the expected args show.
    auto result = launch_agent("claude:opus", "the \"prompt\"", options);
    log::set_sink({});
    EXPECT_TRUE(result) << result.error().display();
    return events;
  }

  testing::TempDir bin_;
  // bin_ is declared before path_, so it is built first and its path exists when PATH is set.
  testing::ScopedEnv path_{"PATH", (bin_.path().string() + ":/usr/bin:/bin").c_str()};
};

TEST_F(FakeClaude, BatchEvents) {
  script("echo hi");
  // In batch mode with auto_mode, the agent runs with --print and permission mode acceptEdits.
  EXPECT_EQ(events_of({.auto_mode = true}),
            (std::vector<std::string>{
                "debug launch_agent prepared command",
                "debug spawning agent command program=claude args=[\"--model\", \"opus\", \"--print\", "
                "\"--permission-mode\", \"acceptEdits\"] permissions=edits files only",
                "debug agent batch completed",
            }));
}

TEST_F(FakeClaude, StreamingEventsWithAndWithoutOutput) {
  script("echo hi");
  const auto with_output = events_of({.auto_mode = true, .stream = true});
  ASSERT_EQ(with_output.size(), 5u);
  EXPECT_EQ(with_output[2], "debug agent spawned");
  EXPECT_EQ(with_output[3], "info agent produced first output");
  // Streaming adds the spawned event and an info event at the first output; a script that prints
  // nothing gives one event fewer.
  EXPECT_EQ(with_output[4], "debug agent streaming completed");
  script("true");
  const auto silent = events_of({.auto_mode = true, .stream = true});
  EXPECT_EQ(silent.size(), 4u);
  EXPECT_EQ(silent.back(), "debug agent streaming completed");
}

TEST_F(FakeClaude, AHeadlessAgentSilentPastItsIdleTimeoutIsEnded) {
  script("echo started; sleep 30");
  for (const bool stream : {false, true}) {
    // Without the one-second idle timeout, the script would sleep for 30 s. The check under 10 s
    // shows that the agent was ended early, in both batch and streaming mode.
    AgentLaunch launch = decide_launch("claude", "go", {.auto_mode = true, .stream = stream}, StreamTo::events);
    launch.idle_timeout = std::chrono::seconds(1);
    const auto begun = std::chrono::steady_clock::now();
    auto result = run_launch(launch);
    ASSERT_FALSE(result) << "stream " << stream;
    EXPECT_EQ(result.error().display(), "execution failed: claude sent nothing for 1 s; ended it (agent_idle_timeout)");
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
  }
  // Zero waits as long as the agent takes.
  script("sleep 1.5; echo done");
  AgentLaunch patient = decide_launch("claude", "go", {.auto_mode = true});
  auto result = run_launch(patient);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->stdout_text, "done\n");
}

TEST_F(FakeClaude, InteractiveEvents) {
  script("true");
  // No options gives an interactive launch.
  const auto events = events_of({});
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2], "debug agent spawned (interactive)");
  EXPECT_EQ(events[3], "debug agent interactive completed");
}

}  // namespace
}  // namespace vantorel::engine
