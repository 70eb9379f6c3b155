#include "engine/prompt/clipboard.h"

#include "base/process.h"
#include "base/text.h"

namespace vantorel::engine {

std::optional<std::string> read_clipboard() {
  const Command programs[] = {
      {.program = "xclip", .arguments = {"-selection", "clipboard", "-o"}},
      {.program = "xsel", .arguments = {"--clipboard", "--output"}},
      {.program = "wl-paste"},
  };
  for (const Command& program : programs) {
    auto output = run_captured_process(program);
    if (!output && output.error().call == "execve") continue;  // not startable: try the next one
    if (!output) return std::nullopt;
    if (!output->status.success()) return std::nullopt;
    std::string text = lossy_utf8(output->stdout_bytes);
    if (is_blank(text)) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

}  // namespace vantorel::engine
