// A command as a value: the program, its arguments and the directory it works in. The
// argument vector that runs and the text that messages show both come from it, so a
// command is never shown differently from how it ran (as git derives its display text
// from argv). Values that come from a caller go in through value(), which refuses one
// the program would read as an option: such a command fails as the program would, without
// running (see refusal()).
#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel {

// Where one of the child's standard streams goes.
enum class Stdio { inherit, null, pipe };

struct Command {
  std::string program;  // found on the search path unless it contains "/"
  std::vector<std::string> arguments{};
  std::optional<std::filesystem::path> directory{};  // the child's working directory
  Stdio input = Stdio::null;
  Stdio output = Stdio::pipe;
  Stdio error = Stdio::pipe;
  std::vector<std::size_t> unshown{};                              // indexes of arguments left out of shown()
  std::optional<std::string> refused{};                            // why the command must not run
  std::vector<std::pair<std::string, std::string>> environment{};  // set in the child's environment
  bool own_process_group = false;  // leads a group of its own, ended with it; out of the terminal's reach
  int parent_death_signal = 0;     // sent to the child if this process dies first; 0 for none

  // Works in `folder`; in the caller's own working directory when it is empty.
  Command& in(std::string_view folder);
  // An argument the code itself writes.
  Command& arg(std::string_view argument);
  Command& args(std::initializer_list<std::string_view> arguments);
  // A value from a caller (a branch, a path, a remote). One that begins with "-" is
  // refused: the program would read it as an option.
  Command& value(std::string_view caller_value);
  // An argument that shapes the output for the code reading it (-z, --path-format=...)
  // or that messages leave out (a title, a body), not shown in messages.
  Command& unshown_arg(std::string_view argument);
  // A caller's value, refused as by value(), that messages leave out.
  Command& unshown_value(std::string_view caller_value);
  // Sets `name` to `value` in the child's environment (the rest is the caller's).
  Command& env(std::string_view name, std::string_view value);
  // The program and the shown arguments joined by single spaces.
  std::string shown() const;
};

}  // namespace vantorel
