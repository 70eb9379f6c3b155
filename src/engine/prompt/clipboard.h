// The desktop clipboard's text, read through the first clipboard program that starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::engine {

// The programs the clipboard is read with, in the order they are tried.
inline constexpr std::string_view clipboard_programs[] = {"xclip", "xsel", "wl-paste"};

// The first of clipboard_programs that starts; only that one counts. Absent when none
// starts, it fails, or the text is blank. Never fails.
std::optional<std::string> read_clipboard();

}  // namespace vantorel::engine
