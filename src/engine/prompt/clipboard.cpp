#include "engine/prompt/clipboard.h"

#include <vector>

#include "base/process.h"
#include "base/text.h"

namespace vantorel::engine {
namespace {

// What each of clipboard_programs is given to print the clipboard's text.
std::vector<std::string> arguments_of(std::string_view program) {
  if (program == "xclip") return {"-selection", "clipboard", "-o"};
  if (program == "xsel") return {"--clipboard", "--output"};
  return {};
}

}  // namespace

std::optional<std::string> read_clipboard() {
  for (const std::string_view name : clipboard_programs) {
    const Command program{.program = std::string(name), .arguments = arguments_of(name)};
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
