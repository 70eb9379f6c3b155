// What a front end read from a pipe (`pytest | vr debug`), as the prompt takes it: a
// section of its own beside the clipboard, bounded so that an endless or huge stream never
// becomes the whole prompt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::engine {

// The most of standard input a prompt takes, in bytes. A front end reads at most one byte
// more, so that the gathering can tell the stream went on.
inline constexpr std::uint64_t standard_input_limit = 64 * 1024;

// `text` as the prompt takes it: absent when it is blank; its first standard_input_limit
// bytes (whole UTF-8 sequences) followed by a line saying it was cut when it is longer,
// with a note of what was left out in `left_out`.
std::optional<std::string> bounded_standard_input(std::string text, std::vector<std::string>& left_out);

}  // namespace vantorel::engine
