// The unbounded channel between the two pipe readers of a streaming run and the thread
// that shows and stores their lines.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace vantorel::engine {

enum class Stream { out, err };

struct OutputLine {
  Stream stream;
  std::string text;  // without its line terminator
};

class LineChannel {
 public:
  explicit LineChannel(int senders) : senders_(senders) {}

  void send(OutputLine line) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    }
    ready_.notify_one();
  }

  // A sender is done; the channel closes when the last one is.
  void close_sender() {
    {
      std::lock_guard lock(mutex_);
      --senders_;
    }
    ready_.notify_one();
  }

  // The next line, or nothing once every sender is done and all lines were taken.
  std::optional<OutputLine> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !lines_.empty() || senders_ == 0; });
    if (lines_.empty()) return std::nullopt;
    OutputLine line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<OutputLine> lines_;
  int senders_;
};

}  // namespace vantorel::engine
