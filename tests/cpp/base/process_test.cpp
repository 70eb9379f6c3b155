/*
 * Exercises child process handling: run_captured_process runs a command to its end, capturing
 * stdout, stderr and the exit status under optional limits on kept bytes and silence, while
 * Child::spawn hands over one running child. The tests check that both pipes and stdin are
 * serviced together, that start failures are SystemErrors, that children start with default
 * signals, an empty mask and only three descriptors, and that ended children take what they
 * started with them.
 */
#include "base/process.h"

#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "base/interrupt.h"
#include "support/temp_dir.h"

namespace vantorel {
namespace {

Command shell(std::string script) { return Command{.program = "sh", .arguments = {"-c", std::move(script)}}; }

// Records the error message as a test failure and returns an empty output, so later assertions
// fail instead of dereferencing an error.
CapturedOutput run(Command command) {
  auto result = run_captured_process(std::move(command));
  EXPECT_TRUE(result) << (result ? "" : result.error().message);
  return result ? *result : CapturedOutput{};
}

TEST(Process, CapturesBothStreamsAndTheExitCode) {
  const CapturedOutput out = run(shell("printf out; printf err >&2; exit 3"));
  EXPECT_EQ(out.stdout_bytes, "out");
  EXPECT_EQ(out.stderr_bytes, "err");
  EXPECT_EQ(out.status.code, 3);
  EXPECT_FALSE(out.status.success());
}

TEST(Process, AChildKilledByASignalReportsIt) {
  // The shell kills itself, so there is no exit code: status.signal is SIGTERM and code_or_one
  // falls back to 1.
  const CapturedOutput out = run(shell("kill -TERM $$"));
  EXPECT_EQ(out.status.signal, SIGTERM);
  EXPECT_EQ(out.status.code_or_one(), 1);
}

TEST(Process, DrainsLargeOutputOnBothPipesWithoutDeadlock) {
  // Ten megabytes to stderr first: reading stdout alone would block forever.
  const CapturedOutput out = run(shell("head -c 10485760 /dev/zero >&2; head -c 10485760 /dev/zero"));
  // 10485760 bytes is 10 MiB on each stream.
  EXPECT_EQ(out.stdout_bytes.size(), 10485760u);
  EXPECT_EQ(out.stderr_bytes.size(), 10485760u);
  EXPECT_TRUE(out.status.success());
}

TEST(Process, StartFailuresAreSystemErrors) {
  auto missing = run_captured_process(Command{.program = "vantorel-no-such-program"});
  ASSERT_FALSE(missing);
  // The start failure keeps errno's text with its number; ENOENT is 2.
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");

  testing::TempDir dir;
  auto no_directory = run_captured_process(Command{.program = "true", .directory = dir / "absent"});
  ASSERT_FALSE(no_directory);
  EXPECT_EQ(no_directory.error().code, ENOENT);
}

TEST(Process, ANulByteInAnArgumentIsRefusedBeforeStarting) {
  testing::TempDir dir;
  const std::string marker = (dir / "ran").string();
  // The two-byte string appends a NUL and an 'x'; refusing before the start means touch never
  // runs, checked by the missing marker.
  auto result = run_captured_process(shell(std::string("touch ") + marker + std::string("\0x", 2)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "argument contains a NUL byte");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Process, RunsInTheGivenDirectoryWithStdinAtEndOfFile) {
  testing::TempDir dir;
  // cat reads stdin, already at end of file, so it returns at once and prints nothing between the
  // directory line and "done".
  Command command = shell("pwd; cat; echo done");
  command.directory = dir.path();
  const CapturedOutput out = run(command);
  EXPECT_EQ(out.stdout_bytes, std::filesystem::canonical(dir.path()).string() + "\ndone\n");
}

TEST(Process, ChildrenStartWithDefaultSignalsAnEmptyMaskAndNoExtraDescriptors) {
  // The parent ignores SIGPIPE, blocks SIGUSR1 and leaves descriptor 42 open across exec; none of
  // this may reach the children, and it is all undone before the checks.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  sigset_t blocked, old_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);
  const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(::dup2(leaked, 42), 0);

  const CapturedOutput out = run(shell("exec grep -E '^Sig(Ign|Blk)' /proc/self/status"));
  const CapturedOutput descriptors = run(shell("exec ls /proc/self/fd"));

  ::close(42);
  ::close(leaked);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGPIPE, &previous, nullptr);
  // Parses the 16 hex digits after "Name:\t" in /proc/self/status, e.g.
  // "SigBlk:\t0000000000000000" gives 0; a missing line gives all ones so the check fails.
  const auto mask = [&](std::string_view name) {
    const std::size_t at = out.stdout_bytes.find(std::string(name) + ":\t");
    return at == std::string::npos ? ~0ull
                                   : std::stoull(out.stdout_bytes.substr(at + name.size() + 2, 16), nullptr, 16);
  };
  EXPECT_EQ(mask("SigBlk"), 0u) << out.stdout_bytes;
  // glibc's spawn leaves its two internal signals (32, 33) ignored; every standard signal is default.
  EXPECT_EQ(mask("SigIgn") & 0x7fffffffu, 0u) << out.stdout_bytes;
  // Descriptor 42 must be absent from the listing.
  EXPECT_EQ(descriptors.stdout_bytes, "0\n1\n2\n3\n");  // 3 is the listing's own directory
}

TEST(Process, ReturnsWhenTheChildEndsThoughABackgroundProcessHoldsItsPipes) {
  // Both exit-detection modes: the background sleep keeps the pipes open for 30 s, so waiting for
  // end of file would hang; the call must return when the shell itself exits.
  for (bool exit_descriptors : {true, false}) {
    use_exit_descriptors_for_testing(exit_descriptors);
    const CapturedOutput out = run(shell("sleep 30 & echo $!; echo done; echo err >&2"));
    // Restored at once so a failure below leaves the default mode for later tests.
    use_exit_descriptors_for_testing(true);
    const pid_t stranger = static_cast<pid_t>(std::stol(out.stdout_bytes));
    // The background process still runs, proving the call did not wait for it; it is then killed.
    EXPECT_EQ(::kill(stranger, 0), 0) << "the call waited for the background process";
    ::kill(stranger, SIGKILL);
    EXPECT_EQ(out.stdout_bytes.substr(out.stdout_bytes.find('\n') + 1), "done\n");
    EXPECT_EQ(out.stderr_bytes, "err\n");
    EXPECT_TRUE(out.status.success());
  }
}

TEST(Process, FeedsStdinWhileBothOutputsAreDrained) {
  // 10 MiB of a to z repeated; tee echoes it to both streams, so input must be fed while both
  // outputs drain or every pipe fills and all sides block.
  std::string input(10 << 20, ' ');
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 26);
  auto result = run_captured_process(shell("tee /dev/stderr"), {.input = input});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(result->stdout_bytes == input);
  EXPECT_TRUE(result->stderr_bytes == input);
}

TEST(Process, AChildThatDoesNotReadItsInputIsNoError) {
  // This binary keeps SIGPIPE's default disposition: a SIGPIPE would end it.
  const std::string input(4 << 20, 'x');
  // One child exits without reading, one closes stdin, one reads 10 bytes; each must end in
  // success though most of the 4 MiB is never read.
  for (const char* script : {"exit 0", "exec 0<&-; sleep 0.2; echo read-nothing", "head -c 10 >/dev/null; echo ten"}) {
    auto result = run_captured_process(shell(script), {.input = input});
    ASSERT_TRUE(result) << script << ": " << result.error().message;
    EXPECT_TRUE(result->status.success()) << script;
  }
}

TEST(Process, KeepsUpToTheLimitAndCountsTheRest) {
  auto result =
      run_captured_process(shell("head -c 1000000 /dev/zero; head -c 10 /dev/zero >&2"), {.keep_limit = 1000});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->stdout_bytes.size(), 1000u);
  EXPECT_EQ(result->stdout_cut, 999000u);
  EXPECT_EQ(result->stderr_bytes.size(), 10u);
  EXPECT_EQ(result->stderr_cut, 0u);
}

// Leaving the scope drops the Child before any wait: it must be killed and reaped, so kill(pid, 0)
// fails with ESRCH, not even a zombie left.
TEST(Process, AChildDroppedBeforeItsWaitIsKilledAndReaped) {
  pid_t pid = -1;
  {
    auto child =
        Child::spawn(Command{.program = "sleep", .arguments = {"30"}, .output = Stdio::null, .error = Stdio::null});
    ASSERT_TRUE(child);
    pid = child->pid();
    EXPECT_EQ(::kill(pid, 0), 0);
  }
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// Whether `pid` still runs (a zombie counts as ended).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state letter follows the last ") ", since the command name in parentheses may hold spaces
  // or parentheses; an unreadable file gives empty text and so false.
  const std::size_t after_name = text.rfind(") ");
  return after_name != std::string::npos && text.size() > after_name + 2 && text[after_name + 2] != 'Z';
}

pid_t read_pid_file(const std::filesystem::path& path) {
  // Polls up to 500 times at 10 ms, about 5 s, for a pid written by a grandchild; 0 when none
  // appears.
  for (int tries = 0; tries < 500; ++tries) {
    std::ifstream file(path);
    pid_t pid = 0;
    if (file >> pid && pid > 0) return pid;
    ::usleep(10000);
  }
  return 0;
}

TEST(Process, AGroupLeaderIsEndedWithWhatItStartedEvenInOtherSessions) {
  // As agents run their tools: one child in the group, one in a session of its own.
  testing::TempDir dir;
  const std::string in_group = (dir / "group.pid").string(), own_session = (dir / "session.pid").string();
  // One sleeper stays in the child's process group, the other runs under setsid in a session of
  // its own; terminate_and_reap must end both, polled for up to 2 s.
  Command command = shell("sh -c 'echo $$ > " + in_group + "; exec sleep 30' & setsid sh -c 'echo $$ > " + own_session +
                          "; exec sleep 30' & wait");
  command.output = command.error = Stdio::null;
  command.own_process_group = true;
  auto child = Child::spawn(command);
  ASSERT_TRUE(child);
  EXPECT_EQ(::getpgid(child->pid()), child->pid());
  const pid_t grouped = read_pid_file(in_group), separate = read_pid_file(own_session);
  ASSERT_TRUE(grouped > 0 && separate > 0);
  EXPECT_NE(::getsid(separate), ::getsid(child->pid()));
  child->terminate_and_reap();
  for (int tries = 0; tries < 200 && (running(grouped) || running(separate)); ++tries) ::usleep(10000);
  EXPECT_FALSE(running(grouped));
  EXPECT_FALSE(running(separate));
}

TEST(Process, AChildSilentPastItsIdleLimitIsEndedWithWhatItStarted) {
  testing::TempDir dir;
  const std::string started = (dir / "started.pid").string();
  const auto begun = std::chrono::steady_clock::now();
  Command command = shell("echo first; sh -c 'echo $$ > " + started + "; exec sleep 30' & wait");
  command.own_process_group = true;
  // "first" is printed, then silence while the grandchild sleeps 30 s: the 1000 ms idle limit ends
  // the run with an idle error within 5 s, and the grandchild too.
  auto silent = run_captured_process(command, {.idle_limit = std::chrono::milliseconds(1000)});
  ASSERT_FALSE(silent);
  EXPECT_TRUE(is_idle_error(silent.error())) << silent.error().message;
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
  const pid_t tool = read_pid_file(started);
  ASSERT_GT(tool, 0);
  for (int tries = 0; tries < 200 && running(tool); ++tries) ::usleep(10000);
  EXPECT_FALSE(running(tool));
  // Output, on either stream, more often than the limit keeps it going.
  auto talking = run_captured_process(shell("for i in 1 2 3 4 5 6; do echo $i >&$((i % 2 + 1)); sleep 0.3; done"),
                                      {.idle_limit = std::chrono::milliseconds(1000)});
  ASSERT_TRUE(talking) << talking.error().message;
  // i % 2 + 1 sends odd numbers to stderr and even ones to stdout, every 0.3 s, so stdout holds 2,
  // 4 and 6 and no gap reaches the limit.
  EXPECT_EQ(talking->stdout_bytes, "2\n4\n6\n");
  // The interrupted error must not be mistaken for the idle error.
  EXPECT_FALSE(is_idle_error(interrupted_error()));
}

TEST(Process, AParentDeathSignalIsSetInTheChild) {
  // PR_GET_PDEATHSIG is not readable from outside: the child asks itself.
  Command asked{.program = "python3",
                .arguments = {"-c",
                              "import ctypes; v = ctypes.c_int(); ctypes.CDLL(None).prctl(2, ctypes.byref(v)); "
                              "print(v.value)"}};
  asked.parent_death_signal = SIGTERM;
  // The child prints its own setting: SIGTERM's number when set, 0 when parent_death_signal is 0.
  EXPECT_EQ(run(asked).stdout_bytes, std::to_string(SIGTERM) + "\n");
  asked.parent_death_signal = 0;
  EXPECT_EQ(run(asked).stdout_bytes, "0\n");
}

TEST(Process, TheCommandsEnvironmentIsSetAndRepositoryLocatingVariablesAreNot) {
  ::setenv("GIT_DIR", "/elsewhere/.git", 1);
  ::setenv("GIT_INDEX_FILE", "/elsewhere/.git/index", 1);
  // ${VAR-unset} prints "unset" only for an unset variable: GIT_DIR and GIT_INDEX_FILE set in this
  // process must not reach the child, while GIT_EDITOR from command.env must.
  Command command = shell("printf '%s|%s|%s' \"${GIT_DIR-unset}\" \"${GIT_INDEX_FILE-unset}\" \"$GIT_EDITOR\"");
  command.env("GIT_EDITOR", "true");
  const CapturedOutput out = run(command);
  ::unsetenv("GIT_DIR");
  ::unsetenv("GIT_INDEX_FILE");
  EXPECT_EQ(out.stdout_bytes, "unset|unset|true");
}

}  // namespace
}  // namespace vantorel
