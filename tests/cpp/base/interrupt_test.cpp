#include "base/interrupt.h"

#include <csignal>
#include <fstream>

#include <gtest/gtest.h>

#include "base/process.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

template <class T>
SystemError error_of(const std::expected<T, SystemError>& result) {
  return result ? SystemError{} : result.error();
}

// The installed hook: counts its runs and says "stop" from run number `stop_at` on.
int hook_runs = 0;
int stop_at = 0;  // 0: never

bool counting_hook() {
  ++hook_runs;
  return stop_at != 0 && hook_runs >= stop_at;
}

class Interrupts : public ::testing::Test {
 protected:
  void SetUp() override {
    hook_runs = 0;
    stop_at = 0;
    set_wait_hook(&counting_hook);
  }
  void TearDown() override {
    set_wait_hook(nullptr);
    use_exit_descriptors_for_testing(true);
  }

  // A shell that records its pid, then becomes `sleep 30` (so its pid is the sleeper's).
  Command sleeper(const std::string& before_exec = "") {
    return Command{.program = "sh",
                   .arguments = {"-c", before_exec + "echo $$ > '" + pid_file().string() + "'; exec sleep 30"}};
  }
  std::filesystem::path pid_file() const { return dir_ / "pid"; }
  pid_t recorded_pid() const {
    std::ifstream in(pid_file());
    pid_t pid = -1;
    in >> pid;
    return pid;
  }
  // Gone: reaped, not even a zombie.
  bool gone(pid_t pid) const { return pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH; }

  testing::TempDir dir_;
  CallScope call_;
};

TEST_F(Interrupts, TheHookRunsAboutEveryTenthOfASecondWhileAChildRuns) {
  auto result = run_captured_process(Command{.program = "sleep", .arguments = {"0.5"}});
  ASSERT_TRUE(result);
  EXPECT_GE(hook_runs, 4);  // once before the start, then every 100 ms of the wait
  EXPECT_LE(hook_runs, 12);
}

TEST_F(Interrupts, OutputArrivingOftenDoesNotDelayTheHook) {
  // A line every 30 ms for about 0.6 s: the waits between lines must still add up to a
  // run of the hook every interval, not restart it.
  auto result =
      run_captured_process(Command{.program = "sh",
                                   .arguments = {"-c",
                                                 "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; "
                                                 "do echo x; sleep 0.03; done"}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->stdout_bytes.size(), 40u);
  EXPECT_GE(hook_runs, 5);
}

TEST_F(Interrupts, EveryWaitEndsItsChildAndFailsWithInterrupted) {
  const auto run_captured = [](Command command) { return error_of(run_captured_process(std::move(command))); };
  const auto run_plain = [](Command command) {
    command.output = command.error = Stdio::null;
    return error_of(run_process(command));
  };
  const auto feed_input = [](Command command) {
    const std::string input(1 << 20, 'x');  // the child never reads it
    return error_of(run_captured_process(std::move(command), {.input = input}));
  };
  for (bool exit_descriptors : {true, false}) {
    use_exit_descriptors_for_testing(exit_descriptors);
    for (const auto& run :
         {std::function<SystemError(Command)>(run_captured), std::function<SystemError(Command)>(run_plain),
          std::function<SystemError(Command)>(feed_input)}) {
      CallScope call;
      hook_runs = 0;
      stop_at = 4;  // the start, then about 300 ms into the wait
      std::filesystem::remove(pid_file());
      const SystemError error = run(sleeper());
      EXPECT_EQ(error.code, EINTR);
      EXPECT_EQ(error.message, "interrupted");
      EXPECT_TRUE(gone(recorded_pid())) << "the sleeper was not ended and reaped";
    }
  }
}

TEST_F(Interrupts, AChildThatIgnoresSigtermIsKilled) {
  stop_at = 4;
  auto result = run_captured_process(sleeper("trap '' TERM; "));  // exec keeps the ignored disposition
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, EINTR);
  EXPECT_TRUE(gone(recorded_pid()));
}

TEST_F(Interrupts, InterruptedIsStickyForTheCallExceptInCleanup) {
  stop_at = 1;
  EXPECT_FALSE(run_captured_process(Command{.program = "true"}));
  EXPECT_TRUE(call_interrupted());
  const int runs = hook_runs;
  const std::string marker = (dir_ / "ran").string();
  const Command touch{.program = "touch", .arguments = {marker}};
  auto refused = run_captured_process(touch);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "interrupted");
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(sleep_interruptibly(std::chrono::milliseconds(10)));
  EXPECT_EQ(hook_runs, runs) << "the hook is not asked again once the call is interrupted";
  {
    CleanupScope cleanup;
    auto cleaned = run_captured_process(touch);
    EXPECT_TRUE(cleaned && cleaned->status.success());
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_EQ(hook_runs, runs) << "cleanup does not consult the hook";
  }
  EXPECT_FALSE(run_captured_process(touch));
  {
    stop_at = 0;
    CallScope next_call;  // a new call starts clean; the outer state comes back after it
    EXPECT_TRUE(run_captured_process(touch));
  }
  EXPECT_TRUE(call_interrupted());
}

TEST_F(Interrupts, SleepsAreCutShort) {
  stop_at = 3;
  const auto started = std::chrono::steady_clock::now();
  auto slept = sleep_interruptibly(std::chrono::seconds(30));
  ASSERT_FALSE(slept);
  EXPECT_EQ(slept.error().code, EINTR);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  CallScope next_call;
  stop_at = 0;
  EXPECT_TRUE(sleep_interruptibly(std::chrono::milliseconds(250)));
  EXPECT_GE(hook_runs, 3 + 2);
}

TEST_F(Interrupts, WithoutAHookNothingIsInterrupted) {
  set_wait_hook(nullptr);
  EXPECT_FALSE(wait_interrupted(CheckNow::yes));
  EXPECT_TRUE(run_captured_process(Command{.program = "true"}));
}

}  // namespace
}  // namespace vantorel
