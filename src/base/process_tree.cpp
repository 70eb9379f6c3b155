/*
 * Lists a process's descendants from one pass over /proc, indexing each readable, non-zombie
 * /proc/<pid>/stat by its parent pid, then walking down from the root. signal_each re-reads each
 * listed process's stat just before signalling it. Both rely on read_stat, so a process is known
 * by the pair of its pid and start time and is seen only while its stat can be read.
 */
#include "base/process_tree.h"

#include <dirent.h>

#include <csignal>
#include <map>
#include <optional>
#include <string>

#include "base/files.h"
#include "base/text.h"

namespace vantorel {
namespace {

struct StatLine {
  pid_t parent = 0;
  std::uint64_t start_time = 0;
};

// The parent and start time in /proc/<pid>/stat: after the command name in parentheses
// (which may itself hold ") "), field 4 is the parent and field 22 the start time.
std::optional<StatLine> read_stat(pid_t pid) {
  auto text = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  // rfind rather than find: a command name may itself hold ')', so only the last one ends it, as
  // in "(a) b) S 1 ...".
  const std::size_t name_end = text->rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::vector<std::string_view> fields;
  std::string_view rest = std::string_view(*text).substr(name_end + 1);
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = rest.find(' ');
    fields.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  // fields[0] is the state (field 3), so field N is fields[N - 3].
  if (fields.size() < 20 || fields[0] == "Z") return std::nullopt;
  const auto parent = parse_integer<pid_t>(fields[1]);
  const auto started = parse_integer<std::uint64_t>(fields[19]);
  if (!parent || !started) return std::nullopt;
  return StatLine{*parent, *started};
}

}  // namespace

std::vector<ProcessIdentity> descendants_of(pid_t root) {
  std::multimap<pid_t, ProcessIdentity> children;  // by parent
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return {};
  while (const dirent* entry = ::readdir(proc)) {
    const auto pid = parse_integer<pid_t>(entry->d_name);
    if (!pid) continue;
    if (const auto stat = read_stat(*pid)) children.emplace(stat->parent, ProcessIdentity{*pid, stat->start_time});
  }
  ::closedir(proc);
  std::vector<ProcessIdentity> found;
  // Depth first with an explicit stack: each child found is pushed so that its own children are
  // looked up in turn; the root itself never enters found.
  std::vector<pid_t> frontier = {root};
  while (!frontier.empty()) {
    const pid_t parent = frontier.back();
    frontier.pop_back();
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      found.push_back(it->second);
      frontier.push_back(it->second.pid);
    }
  }
  return found;
}

void signal_each(const std::vector<ProcessIdentity>& processes, int number) {
  for (const ProcessIdentity& process : processes) {
    const auto now = read_stat(process.pid);
    // A pid whose stat is gone, is a zombie or shows another start time has ended or was reused,
    // and is skipped.
    if (now && now->start_time == process.start_time) ::kill(process.pid, number);
  }
}

}  // namespace vantorel
