// The channel between the pipe readers of a streaming run and the calling thread, which
// shows and keeps what they read. It holds about `byte_budget` bytes at most: a reader
// waits while it is full, as the agent would wait on a terminal that does not keep up, so
// a slow terminal cannot make a run hold unbounded output. Chunks shown and kept come back
// as buffers for the readers, so a run reuses a few instead of touching fresh memory for
// every chunk (page faults cost more than the copies of a fast stream).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::engine {

enum class Stream { out, err };

struct OutputChunk {
  Stream stream;
  std::string text;  // whole lines, each ending in "\n", possibly followed by a piece of a long line
};

class LineChannel {
 public:
  LineChannel(int senders, std::size_t byte_budget) : senders_(senders), budget_(byte_budget) {}

  // Queues `chunk`, waiting while the channel is full; dropped once the receiver is closed.
  void send(OutputChunk chunk) {
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return receiver_closed_ || queued_bytes_ < budget_ || chunks_.empty(); });
      if (receiver_closed_) return;
      queued_bytes_ += chunk.text.size();
      chunks_.push_back(std::move(chunk));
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

  // Nobody receives any more: waiting senders return, later chunks are dropped.
  void close_receiver() {
    {
      std::lock_guard lock(mutex_);
      receiver_closed_ = true;
      chunks_.clear();
      queued_bytes_ = 0;
    }
    room_.notify_all();
  }

  // A cleared buffer for the next chunk: a returned one when there is any.
  std::string buffer() {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) return {};
    std::string spare = std::move(spare_.back());
    spare_.pop_back();
    return spare;
  }

  // Gives a shown chunk's buffer back for reuse (a few are kept, the rest freed).
  void give_back(std::string buffer) {
    buffer.clear();
    std::lock_guard lock(mutex_);
    if (spare_.size() < max_spare_buffers) spare_.push_back(std::move(buffer));
  }

  struct Received {
    std::optional<OutputChunk> chunk;
    bool closed = false;  // every sender is done and every chunk was taken
  };

  // The next chunk, or none when `timeout` passed first or the channel is closed.
  Received receive_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return !chunks_.empty() || senders_ == 0; });
    if (chunks_.empty()) return Received{std::nullopt, senders_ == 0};
    OutputChunk chunk = std::move(chunks_.front());
    chunks_.pop_front();
    queued_bytes_ -= chunk.text.size();
    lock.unlock();
    room_.notify_all();
    return Received{std::move(chunk), false};
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  static constexpr std::size_t max_spare_buffers = 8;

  std::deque<OutputChunk> chunks_;
  std::vector<std::string> spare_;
  std::size_t queued_bytes_ = 0;
  int senders_;
  std::size_t budget_;
  bool receiver_closed_ = false;
};

}  // namespace vantorel::engine
