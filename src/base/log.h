// A tiny structured logging facade: events with a target, a level, a message and named
// fields, and a name when another layer reads them (base/events.h declares those).
// Nothing is formatted or delivered unless a sink is installed (tests install one, the
// binding one while a front end observes a call).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantorel::log {

enum class Level { trace, debug, info, warn, error };

using Value = std::variant<std::int64_t, std::uint64_t, bool, std::string>;

struct Field {
  std::string_view name;
  Value value;
};

struct Event {
  std::string_view name;  // the catalogue's name (base/events.h); empty for a message only for people
  std::string_view target;
  Level level;
  std::string_view message;
  std::vector<Field> fields;
};

using Sink = std::function<void(const Event&)>;

// Installs `sink` (or removes it when empty). Not thread-safe against concurrent emits:
// install before the code under observation runs.
void set_sink(Sink sink);

// Whether a sink is installed; the VR_LOG macro checks it before building any field.
bool enabled();

void emit(std::string_view target, Level level, std::string_view message, std::initializer_list<Field> fields);
void emit(const Event& event);

// Whole milliseconds since `start`.
std::int64_t milliseconds_since(std::chrono::steady_clock::time_point start);

// The field "elapsed_ms": whole milliseconds since `start`.
Field elapsed_ms_since(std::chrono::steady_clock::time_point start);

// Field value of a Value in the text form tests and sinks print.
std::string to_string(const Value& value);

}  // namespace vantorel::log

#define VR_LOG(target, level, message, ...)                                                             \
  do {                                                                                                  \
    if (::vantorel::log::enabled()) ::vantorel::log::emit((target), (level), (message), {__VA_ARGS__}); \
  } while (0)
