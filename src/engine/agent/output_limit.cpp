#include "engine/agent/output_limit.h"

#include <sys/mman.h>

#include <cstdint>

#include "base/text.h"

namespace vantorel::engine {
namespace {

// Asks for transparent huge pages over the page-aligned interior of a large buffer: its
// first write then costs one fault per 2 MiB instead of one per 4 KiB, which on a busy
// machine was most of a fast stream's cost. Only a hint; nothing changes where it is not
// granted.
void advise_huge_pages(char* data, std::size_t size) {
  constexpr std::uintptr_t page = 4096;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

std::string cut_notice(std::uint64_t cut_bytes, std::size_t limit) {
  constexpr std::size_t mebibyte = std::size_t{1} << 20;
  const std::string size =
      limit % mebibyte == 0 ? std::to_string(limit / mebibyte) + " MiB" : std::to_string(limit) + " bytes";
  return "[output cut: " + std::to_string(cut_bytes) + (cut_bytes == 1 ? " byte" : " bytes") + " beyond the " + size +
         " limit " + (cut_bytes == 1 ? "was" : "were") + " not kept]\n";
}

// Room for a line break and the cut notice after the kept text.
constexpr std::size_t notice_room = 128;

void KeptOutput::add(std::string_view chunk) {
  // Past a mebibyte, reserve the whole limit at once: only the pages written are ever
  // touched, and the text is never copied to a larger buffer again (doubling it to 64 MiB
  // cost more than the rest of a streaming run).
  constexpr std::size_t mebibyte = std::size_t{1} << 20;
  if (text_.size() + chunk.size() > mebibyte && text_.capacity() < limit_ + notice_room) {
    text_.reserve(limit_ + notice_room);  // the notice fits too: the text never moves
    advise_huge_pages(text_.data(), text_.capacity());
  }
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
