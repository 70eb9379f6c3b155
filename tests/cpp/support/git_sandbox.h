// Real repositories for the git layer's tests, and the fake GitHub client for its gh side.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace vantorel::testing {

// A clone `app` of a bare repository `origin.git` (origin/HEAD set to main) holding one
// pushed commit. git reads only the sandbox's own configuration: a fixed identity, main as
// the first branch, nothing from the machine, an empty home.
class GitSandbox {
 public:
  GitSandbox();

  const std::filesystem::path& base() const { return dir_.path(); }  // holds origin.git and app
  std::string repo() const { return (base() / "app").string(); }
  std::string origin() const { return (base() / "origin.git").string(); }

  // Runs git in `directory`; the test fails when git does. Trimmed stdout.
  std::string git(const std::filesystem::path& directory, const std::vector<std::string>& arguments) const;
  // Runs git in `directory` where it may fail (a merge that stops on conflicts); whether it
  // succeeded.
  bool try_git(const std::filesystem::path& directory, const std::vector<std::string>& arguments) const;

  // Writes `files` (relative path → content) in `directory`, stages everything, commits
  // `message`; returns the new HEAD.
  std::string commit(const std::filesystem::path& directory, const std::string& message,
                     const std::map<std::string, std::string>& files = {}) const;

 private:
  TempDir dir_;
  std::string config_ = (dir_ / "gitconfig").string();
  std::string home_ = (dir_ / "home").string();
  ScopedEnv global_config_{"GIT_CONFIG_GLOBAL", config_.c_str()};
  ScopedEnv no_system_config_{"GIT_CONFIG_NOSYSTEM", "1"};
  ScopedEnv home_env_{"HOME", home_.c_str()};
  ScopedEnv git_dir_{"GIT_DIR", nullptr};
  ScopedEnv work_tree_{"GIT_WORK_TREE", nullptr};
  ScopedEnv index_file_{"GIT_INDEX_FILE", nullptr};
};

// tests/fakes/gh first on the search path, its pull requests in a JSON state file and every
// call recorded (see the script for the state's shape).
class FakeGh {
 public:
  explicit FakeGh(const std::filesystem::path& directory);

  // A pull request of branch `head` of `owner`'s repository; returns its number.
  int add_pr(const std::string& head, const std::string& state = "OPEN", bool draft = false,
             const std::string& owner = "owner");
  // Makes `command` ("pr merge", ...) fail with `stderr_text` and exit code 1.
  void fail(const std::string& command, const std::string& stderr_text);
  // Sets a top-level field of the state ("list_output", "diff").
  void set(const std::string& key, const nlohmann::json& value);

  nlohmann::json state() const;
  // The arguments of every call so far, in order.
  std::vector<std::vector<std::string>> calls() const;

 private:
  void save(const nlohmann::json& state) const;

  std::filesystem::path bin_;
  std::string state_file_;
  std::string log_file_;
  std::string path_;
  ScopedEnv path_env_;
  ScopedEnv state_env_{"FAKE_GH_STATE", state_file_.c_str()};
  ScopedEnv log_env_{"FAKE_GH_LOG", log_file_.c_str()};
};

// What a test shows of an error: its display text, or for a failed command (which has
// none of its own) the command and what it printed.
template <class E>
std::string shown_error(const E& error) {
  if constexpr (requires { error.display(); })
    return error.display();
  else
    return error.command + ": " + error.stderr_text + error.start_error;
}

// The value of a result that must have succeeded; otherwise the test fails and gets T{}.
template <class T, class E>
T ok(const std::expected<T, E>& result) {
  EXPECT_TRUE(result) << shown_error(result.error());
  return result ? *result : T{};
}

// A result without a value must have succeeded; otherwise the test fails.
template <class E>
void ok(const std::expected<void, E>& result) {
  EXPECT_TRUE(result) << shown_error(result.error());
}

}  // namespace vantorel::testing
