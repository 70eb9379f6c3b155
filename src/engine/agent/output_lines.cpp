#include "engine/agent/output_lines.h"

#include <string.h>  // memrchr
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text.h"

namespace vantorel::engine {
namespace {

// Replaces invalid UTF-8 in text[from, end) by U+FFFD.
void decode_from(std::string& text, std::size_t from) {
  const std::string_view appended(text.data() + from, text.size() - from);
  if (is_valid_utf8(appended)) return;
  std::string fixed = lossy_utf8(appended);
  text.resize(from);
  text.append(fixed);
}

// Removes the "\r" of every "\r\n" in text[from, end), which ends in "\n".
void drop_carriage_returns(std::string& text, std::size_t from) {
  char* const data = text.data();
  if (std::memchr(data + from, '\r', text.size() - from) == nullptr) return;
  std::size_t kept = from;
  for (std::size_t start = from; start < text.size();) {
    const auto* newline = static_cast<const char*>(std::memchr(data + start, '\n', text.size() - start));
    const std::size_t end = static_cast<std::size_t>(newline - data);
    const std::size_t line_end = end > start && data[end - 1] == '\r' ? end - 1 : end;
    std::memmove(data + kept, data + start, line_end - start);
    kept += line_end - start;
    data[kept++] = '\n';
    start = end + 1;
  }
  text.resize(kept);
}

}  // namespace

void LineSplitter::take(std::string_view bytes, std::string& ready) {
  const std::size_t old = pending_.size();
  pending_.append(bytes);
  split(old, ready);
}

ssize_t LineSplitter::read_from(int fd, std::size_t size, std::string& ready) {
  const std::size_t old = pending_.size();
  ssize_t got = 0;
  int error = 0;
  pending_.resize_and_overwrite(old + size, [&](char* data, std::size_t) {
    got = ::read(fd, data + old, size);
    error = errno;
    return old + (got > 0 ? static_cast<std::size_t>(got) : 0);
  });
  if (got > 0) split(old, ready);
  errno = error;
  return got;
}

void LineSplitter::split(std::size_t new_from, std::string& ready) {
  const char* data = pending_.data();
  const auto* newline = static_cast<const char*>(::memrchr(data + new_from, '\n', pending_.size() - new_from));
  if (newline != nullptr) {
    const std::size_t from = ready.size();
    hand_over(static_cast<std::size_t>(newline - data) + 1, ready);
    drop_carriage_returns(ready, from);
    decode_from(ready, from);
    line_started_ = false;
  }
  if (pending_.size() >= piece_size_) {
    // Keep back an unfinished UTF-8 sequence and a "\r" that may be the start of "\r\n".
    std::size_t cut = pending_.size() - unfinished_utf8_tail(pending_);
    if (cut > 0 && pending_[cut - 1] == '\r') --cut;
    const std::size_t from = ready.size();
    hand_over(cut, ready);
    decode_from(ready, from);
    line_started_ = true;
  }
}

// Moves pending_[0, count) to the end of `ready`. When that is most of what is held and
// `ready` is empty, the two buffers trade places and only the rest is copied back.
void LineSplitter::hand_over(std::size_t count, std::string& ready) {
  if (ready.empty() && count >= pending_.size() - count) {
    ready.swap(pending_);
    pending_.assign(ready, count);
    ready.resize(count);
  } else {
    ready.append(pending_, 0, count);
    pending_.erase(0, count);
  }
}

void LineSplitter::finish(std::string& ready) {
  if (pending_.empty() && !line_started_) return;
  const std::size_t from = ready.size();
  ready.append(pending_);
  decode_from(ready, from);
  ready.push_back('\n');
  pending_.clear();
  line_started_ = false;
}

}  // namespace vantorel::engine
