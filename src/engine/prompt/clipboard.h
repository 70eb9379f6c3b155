// The desktop clipboard's text, read through the first clipboard program that starts.
#pragma once

#include <optional>
#include <string>

namespace vantorel::engine {

// xclip, then xsel, then wl-paste; only the first program that starts counts. Absent
// when none starts, it fails, or the text is blank. Never fails.
std::optional<std::string> read_clipboard();

}  // namespace vantorel::engine
