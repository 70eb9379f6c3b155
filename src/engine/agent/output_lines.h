// How a streaming run cuts one output stream into what it shows and stores: whole lines,
// and pieces of lines too long to hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel::engine {

// The most of one line held before it is shown: a longer line goes out in pieces of
// about this size as it arrives, so it is never held whole.
inline constexpr std::size_t long_line_piece = std::size_t{1} << 20;

class LineSplitter {
 public:
  explicit LineSplitter(std::size_t piece_size = long_line_piece) : piece_size_(piece_size) {}

  // Adds `bytes` just read (only they are scanned for line ends). Returns what is ready,
  // decoded as UTF-8 with invalid bytes replaced by U+FFFD: the lines they complete, each
  // ending in "\n" (a "\r" before it removed), then a piece of a line that has grown past
  // the piece size, without a line break. Empty when nothing is ready.
  std::string take(std::string_view bytes);

  // The end of the stream: its unfinished last line followed by "\n", or nothing.
  std::string finish();

 private:
  std::string piece();

  std::string pending_;  // the current line's bytes not yet shown
  std::size_t piece_size_;
  bool line_started_ = false;  // a piece of the current line was already shown
};

}  // namespace vantorel::engine
