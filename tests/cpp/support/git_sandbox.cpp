/*
 * Builds throwaway git repositories and a fake gh command for tests. The GitSandbox constructor
 * writes its own config, makes a bare origin, clones it, then pushes one commit and sets
 * origin/HEAD. Every git call runs with -C on an explicit directory. FakeGh puts a symlink to the
 * fake script first on PATH. It keeps pull requests in a JSON state file that each mutator reads,
 * edits and writes back, and calls() reads the script's log of invocations.
 */
#include "support/git_sandbox.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/process.h"
#include "base/text.h"

namespace vantorel::testing {
namespace {

std::string read_whole(const std::string& path) {
  // Binary mode returns the bytes unchanged.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Puts `first` ahead of the inherited PATH, adding the colon only when PATH is set; "/t/fake-bin"
// with "/usr/bin" gives "/t/fake-bin:/usr/bin".
std::string search_path_after(const std::filesystem::path& first) {
  const char* rest = std::getenv("PATH");
  return first.string() + (rest != nullptr ? std::string(":") + rest : std::string());
}

}  // namespace

// The config file must exist before the first git call, since GIT_CONFIG_GLOBAL already points at
// it. The clone starts on main, and set-head records origin/HEAD.
GitSandbox::GitSandbox() {
  write_file(config_,
             "[user]\n\tname = Dev\n\temail = dev@example.test\n"
             "[init]\n\tdefaultBranch = main\n"
             "[advice]\n\tdetachedHead = false\n");
  std::filesystem::create_directories(home_);
  git(base(), {"init", "-q", "--bare", "-b", "main", origin()});
  git(base(), {"clone", "-q", origin(), repo()});
  commit(repo(), "initial", {{"README.md", "# app\n"}});
  git(repo(), {"push", "-q", "-u", "origin", "main"});
  git(repo(), {"remote", "set-head", "origin", "main"});
}

// ADD_FAILURE records a failure but lets the test go on, so a failed command still returns its
// trimmed stdout, and a git that never started returns an empty string.
std::string GitSandbox::git(const std::filesystem::path& directory, const std::vector<std::string>& arguments) const {
  std::vector<std::string> full = {"-C", directory.string()};
  full.insert(full.end(), arguments.begin(), arguments.end());
  auto output = run_captured_process(Command{.program = "git", .arguments = full});
  if (!output) {
    ADD_FAILURE() << "git could not start: " << output.error().message;
    return {};
  }
  if (!output->status.success()) ADD_FAILURE() << "git " << join(arguments, " ") << " failed: " << output->stderr_bytes;
  return std::string(trim(output->stdout_bytes));
}

// This builds the same command line as git(), but it records no failure and discards the output.
bool GitSandbox::try_git(const std::filesystem::path& directory, const std::vector<std::string>& arguments) const {
  std::vector<std::string> full = {"-C", directory.string()};
  full.insert(full.end(), arguments.begin(), arguments.end());
  auto output = run_captured_process(Command{.program = "git", .arguments = full});
  return output && output->status.success();
}

// Files are written before staging, and add -A also stages deletions. With nothing changed, the
// commit fails and git() records it.
std::string GitSandbox::commit(const std::filesystem::path& directory, const std::string& message,
                               const std::map<std::string, std::string>& files) const {
  for (const auto& [relative, content] : files) write_file(directory / relative, content);
  git(directory, {"add", "-A"});
  git(directory, {"commit", "-q", "-m", message});
  return git(directory, {"rev-parse", "HEAD"});
}

// Member order matters. path_ is built from bin_ before path_env_ exports it, and state_env_ and
// log_env_, declared later, point at strings already built. The initial state has no PRs,
// numbering starts at 1, and no commands are set to fail.
FakeGh::FakeGh(const std::filesystem::path& directory)
    : bin_(directory / "fake-bin"),
      state_file_((directory / "gh-state.json").string()),
      log_file_((directory / "gh-calls.log").string()),
      path_(search_path_after(bin_)),
      path_env_("PATH", path_.c_str()) {
  std::filesystem::create_directories(bin_);
  std::filesystem::create_symlink(std::filesystem::path(VANTOREL_FAKES_DIR) / "gh", bin_ / "gh");
  save({{"prs", nlohmann::json::array()}, {"next", 1}, {"fail", nlohmann::json::object()}});
}

// Numbers come from "next", so PRs are numbered 1, 2, 3 in the order they are added, and the URL
// and owner id derive from the number and owner.
int FakeGh::add_pr(const std::string& head, const std::string& state, bool draft, const std::string& owner) {
  nlohmann::json current = this->state();
  const int number = current["next"];
  current["prs"].push_back({{"number", number},
                            {"url", "https://github.test/owner/repo/pull/" + std::to_string(number)},
                            {"state", state},
                            {"isDraft", draft},
                            {"head", head},
                            {"headRepositoryOwner", {{"id", "id-" + owner}, {"login", owner}}},
                            {"base", "main"},
                            {"title", "t"},
                            {"body", "b"},
                            {"auto_merge", nullptr}});
  current["next"] = number + 1;
  save(current);
  return number;
}

// Calling this again for the same command replaces the earlier entry.
void FakeGh::fail(const std::string& command, const std::string& stderr_text) {
  nlohmann::json current = state();
  current["fail"][command] = {{"stderr", stderr_text}, {"code", 1}};
  save(current);
}

void FakeGh::set(const std::string& key, const nlohmann::json& value) {
  nlohmann::json current = state();
  current[key] = value;
  save(current);
}

// The file is read fresh on each call, so changes the script made are seen.
nlohmann::json FakeGh::state() const { return nlohmann::json::parse(read_whole(state_file_)); }

std::vector<std::vector<std::string>> FakeGh::calls() const {
  std::vector<std::vector<std::string>> calls;
  const std::string log = read_whole(log_file_);
  for (std::string_view line : split_lines(log)) {
    // Each log line is a JSON array whose first element is the working directory.
    std::vector<std::string> call = nlohmann::json::parse(line);
    call.erase(call.begin());  // the working directory
    calls.push_back(std::move(call));
  }
  return calls;
}

void FakeGh::save(const nlohmann::json& state) const { write_file(state_file_, state.dump()); }

}  // namespace vantorel::testing
