// The processes a child started, whatever group or session they put themselves in (agent
// programs run their tools in sessions of their own, out of reach of a group signal).
// Read from /proc; each process is known by its pid and its start time, so that a pid the
// system gave to another process meanwhile is never signalled.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace vantorel {

struct ProcessIdentity {
  pid_t pid = 0;
  std::uint64_t start_time = 0;  // clock ticks since boot (/proc/<pid>/stat, field 22)
};

// Every living descendant of `root` (children, their children, ...), not `root` itself;
// empty where /proc cannot be read.
std::vector<ProcessIdentity> descendants_of(pid_t root);

// Sends `number` to each process that is still the one it was when listed.
void signal_each(const std::vector<ProcessIdentity>& processes, int number);

}  // namespace vantorel
