#include "ops/errors.h"

#include <vector>

#include "base/text.h"

namespace vantorel::ops {
namespace {

constexpr std::size_t tail_lines = 8;
constexpr std::size_t tail_line_bytes = 400;

}  // namespace

std::string GitError::display() const {
  switch (kind) {
    case Kind::command_failed: return "git command failed: " + command;
    case Kind::io: return "io error: " + message;
    case Kind::refused: return message;
  }
  return message;
}

std::string GitError::reason() const { return kind == Kind::command_failed ? stderr_tail(stderr_text) : ""; }

std::string OpsError::display() const {
  switch (kind) {
    case Kind::git: return "git error: " + text;
    case Kind::core: return "core error: " + text;
    case Kind::load: return "load error: " + text;
    case Kind::io: return "io error: " + text;
    case Kind::command_failed: return "command failed: " + command + "\n" + stderr_text;
    case Kind::agent_failed: return "agent failed: " + text;
    case Kind::parse: return "parse error: " + text;
    case Kind::lint_failed: return "lint failed";
    case Kind::message: return text;
  }
  return text;
}

std::string stderr_tail(std::string_view stderr_text) {
  std::vector<std::string_view> lines;
  for (const std::string_view line : split_lines(trim(stderr_text)))
    if (!is_blank(line)) lines.push_back(line);
  const std::size_t first = lines.size() > tail_lines ? lines.size() - tail_lines : 0;
  std::string tail;
  for (std::size_t i = first; i < lines.size(); ++i) {
    std::string_view line = trim(lines[i]);
    if (line.size() > tail_line_bytes) line = line.substr(0, utf8_prefix_within(line, tail_line_bytes));
    if (!tail.empty()) tail += '\n';
    tail.append(line);
  }
  return tail;
}

}  // namespace vantorel::ops
