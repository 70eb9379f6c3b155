// How a streaming run cuts one output stream into what it shows and stores: whole lines,
// and pieces of lines too long to hold.
#pragma once

#include <sys/types.h>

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

  // Adds `bytes` just read (only they are scanned for line ends) and appends to `ready`
  // what is ready, decoded as UTF-8 with invalid bytes replaced by U+FFFD: the lines they
  // complete, each ending in "\n" (a "\r" before it removed), then a piece of a line that
  // has grown past the piece size, without a line break. Nothing when nothing is ready.
  void take(std::string_view bytes, std::string& ready);

  // Reads once from `fd`, at most `size` bytes, straight behind what is held, then does
  // what take does. Returns what read(2) returned (errno is kept).
  ssize_t read_from(int fd, std::size_t size, std::string& ready);

  // The end of the stream: appends its unfinished last line followed by "\n", if any.
  void finish(std::string& ready);

 private:
  void split(std::size_t new_from, std::string& ready);
  void hand_over(std::size_t count, std::string& ready);

  std::string pending_;  // the current line's bytes not yet shown; keeps its capacity
  std::size_t piece_size_;
  bool line_started_ = false;  // a piece of the current line was already shown
};

}  // namespace vantorel::engine
