// Saying why an agent run failed: its exit status and the last lines it printed, with a
// hint when the program says its model is unknown or its login failed.
#pragma once

#include <string>
#include <string_view>

#include "engine/agent/run_result.h"

namespace vantorel::engine {

// "claude exited with status 3: <its last lines>" (stderr's, else stdout's: claude prints
// its errors on stdout), then a hint such as "(the model is unknown to claude: ...)".
// `said`, when not empty, is the reason instead of the last lines: what a reader of the
// program's event stream found it reporting.
std::string agent_failure_text(std::string_view program, const AgentRunResult& result, std::string_view said = {});

}  // namespace vantorel::engine
