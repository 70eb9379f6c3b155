// What one agent run keeps of its output: at most agent_output_limit bytes of each stream
// (stdout and stderr), in batch and streaming runs alike. The rest is still read, so the
// agent never blocks, and shown on the terminal in streaming runs, but not kept; the kept
// text then ends with one line saying how many bytes were cut. So a runaway agent cannot
// take the machine's memory, whatever it prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantorel::engine {

inline constexpr std::size_t agent_output_limit = std::size_t{64} << 20;  // 64 MiB

// "[output cut: N bytes beyond the 64 MiB limit were not kept]\n"
std::string cut_notice(std::uint64_t cut_bytes, std::size_t limit = agent_output_limit);

// Kept text of one stream (already decoded): appends until the limit, counts the rest.
class KeptOutput {
 public:
  explicit KeptOutput(std::string& text, std::size_t limit = agent_output_limit) : text_(text), limit_(limit) {}

  // Keeps what fits of `chunk`, cut at a character boundary.
  void add(std::string_view chunk);

  // Ends the text: the cut notice on a line of its own when anything was cut.
  void finish();

 private:
  std::string& text_;
  std::size_t limit_;
  std::uint64_t cut_ = 0;
};

// Raw bytes kept by a batch run, decoded, with the notice when `cut_bytes` is not zero
// (an unfinished character at the cut counts as cut).
std::string kept_text(std::string_view bytes, std::uint64_t cut_bytes, std::size_t limit = agent_output_limit);

}  // namespace vantorel::engine
