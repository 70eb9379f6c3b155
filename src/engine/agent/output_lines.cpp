#include "engine/agent/output_lines.h"

#include <cstring>

#include "base/text.h"

namespace vantorel::engine {
namespace {

std::string decoded(std::string bytes) {
  if (is_valid_utf8(bytes)) return bytes;
  return lossy_utf8(bytes);
}

// `head` (no line end in it) followed by `body` (ending in "\n"), with the "\r" of every
// "\r\n" removed.
std::string complete_lines(std::string_view head, std::string_view body) {
  std::string joined;
  joined.reserve(head.size() + body.size());
  joined.append(head).append(body);
  if (std::memchr(joined.data(), '\r', joined.size()) == nullptr) return joined;
  char* const data = joined.data();
  std::size_t kept = 0;
  for (std::size_t start = 0; start < joined.size();) {
    const auto* newline = static_cast<const char*>(std::memchr(data + start, '\n', joined.size() - start));
    const std::size_t end = static_cast<std::size_t>(newline - data);
    const std::size_t line_end = end > start && data[end - 1] == '\r' ? end - 1 : end;
    std::memmove(data + kept, data + start, line_end - start);
    kept += line_end - start;
    data[kept++] = '\n';
    start = end + 1;
  }
  joined.resize(kept);
  return joined;
}

}  // namespace

std::string LineSplitter::take(std::string_view bytes) {
  std::string ready;
  const std::size_t last_newline = bytes.rfind('\n');
  if (last_newline != std::string_view::npos) {
    ready = decoded(complete_lines(pending_, bytes.substr(0, last_newline + 1)));
    pending_.assign(bytes.substr(last_newline + 1));
    line_started_ = false;
  } else {
    pending_.append(bytes);
  }
  if (pending_.size() >= piece_size_) ready += piece();
  return ready;
}

std::string LineSplitter::piece() {
  // Keep back an unfinished UTF-8 sequence and a "\r" that may be the start of "\r\n".
  std::size_t cut = pending_.size() - unfinished_utf8_tail(pending_);
  if (cut > 0 && pending_[cut - 1] == '\r') --cut;
  std::string text = decoded(pending_.substr(0, cut));
  pending_.erase(0, cut);
  line_started_ = true;
  return text;
}

std::string LineSplitter::finish() {
  if (pending_.empty() && !line_started_) return {};
  std::string text = decoded(std::move(pending_));
  text.push_back('\n');
  pending_.clear();
  line_started_ = false;
  return text;
}

}  // namespace vantorel::engine
