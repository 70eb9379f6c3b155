#include "engine/agent/output_limit.h"

#include "base/text.h"

namespace vantorel::engine {

std::string cut_notice(std::uint64_t cut_bytes, std::size_t limit) {
  constexpr std::size_t mebibyte = std::size_t{1} << 20;
  const std::string size =
      limit % mebibyte == 0 ? std::to_string(limit / mebibyte) + " MiB" : std::to_string(limit) + " bytes";
  return "[output cut: " + std::to_string(cut_bytes) + (cut_bytes == 1 ? " byte" : " bytes") + " beyond the " + size +
         " limit " + (cut_bytes == 1 ? "was" : "were") + " not kept]\n";
}

void KeptOutput::add(std::string_view chunk) {
  const std::size_t room = text_.size() < limit_ ? limit_ - text_.size() : 0;
  const std::size_t taken = room >= chunk.size() ? chunk.size() : utf8_prefix_within(chunk, room);
  text_.append(chunk.substr(0, taken));
  cut_ += chunk.size() - taken;
}

void KeptOutput::finish() {
  if (cut_ == 0) return;
  if (!text_.empty() && text_.back() != '\n') text_.push_back('\n');
  text_.append(cut_notice(cut_, limit_));
}

std::string kept_text(std::string_view bytes, std::uint64_t cut_bytes, std::size_t limit) {
  if (cut_bytes == 0) return lossy_utf8(bytes);
  const std::size_t unfinished = unfinished_utf8_tail(bytes);
  std::string text = lossy_utf8(bytes.substr(0, bytes.size() - unfinished));
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  return text + cut_notice(cut_bytes + unfinished, limit);
}

}  // namespace vantorel::engine
