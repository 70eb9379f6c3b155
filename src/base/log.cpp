/*
 * Holds one process-wide sink in a function-local static beside an atomic presence flag; emit
 * builds and delivers an Event only when the flag is set, and to_string renders field values as
 * text.
 */
#include "base/log.h"

#include <atomic>

namespace vantorel::log {
namespace {

Sink& installed_sink() {
  static Sink sink;
  return sink;
}

std::atomic<bool> sink_present{false};

}  // namespace

void set_sink(Sink sink) {
  // The flag is cleared before the sink is replaced and then set from the new one, so an empty
  // function never counts as installed.
  sink_present.store(false, std::memory_order_release);
  installed_sink() = std::move(sink);
  sink_present.store(static_cast<bool>(installed_sink()), std::memory_order_release);
}

bool enabled() { return sink_present.load(std::memory_order_acquire); }

void emit(std::string_view target, Level level, std::string_view message, std::initializer_list<Field> fields) {
  if (!enabled()) return;
  installed_sink()(Event{{}, target, level, message, std::vector<Field>(fields)});
}

void emit(const Event& event) {
  if (enabled()) installed_sink()(event);
}

std::int64_t milliseconds_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // duration_cast truncates toward zero: 1.9 ms elapsed gives 1.
  return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

Field elapsed_ms_since(std::chrono::steady_clock::time_point start) {
  return Field{"elapsed_ms", milliseconds_since(start)};
}

std::string to_string(const Value& value) {
  struct Visitor {
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(std::uint64_t v) const { return std::to_string(v); }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(const std::string& v) const { return v; }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace vantorel::log
