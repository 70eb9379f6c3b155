// The catalogue of events: what the core tells a front end while a call runs (a workflow's
// stage, a program given the terminal, an agent started, a piece of its output). Each
// event is declared once here with its name and its fields; the core emits it from the
// declaration (VR_EVENT), and the binding exports the catalogue (vantorel._events), so a
// front end matches on names and fields that a test checks against this table, never on
// the wording of a message. The message beside each is for people reading a log and may
// be reworded; a name or a field changes only with the front end that reads it.
// Warnings are not named: a front end shows them as they are (level warn, message and
// fields), whatever they say.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "base/log.h"

namespace vantorel::events {

// The log targets: which part of the core speaks.
inline constexpr std::string_view workflow_target = "vantorel_ops::workflow";
inline constexpr std::string_view agent_target = "vantorel_engine::agent";
inline constexpr std::string_view prompt_target = "vantorel_engine::prompt";

template <std::size_t FieldCount>
struct Declared {
  std::string_view name;
  std::string_view target;
  log::Level level;
  std::string_view message;  // for people
  std::array<std::string_view, FieldCount> fields;
};

// A workflow enters a stage ("lint", "commit", "push", "rebase", "sync", "pull request",
// "clear scratch", "merge", "wait for merge", "new branch").
inline constexpr Declared<1> workflow_stage{"workflow.stage", workflow_target, log::Level::info, "stage", {"stage"}};

// A program is about to run on the user's terminal (a linter, xdg-open): a live status
// line makes way. Always followed by workflow.terminal_taken_back once it has ended.
inline constexpr Declared<1> terminal_handed_over{
    "workflow.terminal_handed_over", workflow_target, log::Level::info, "terminal handed to a command", {"program"}};
inline constexpr Declared<1> terminal_taken_back{
    "workflow.terminal_taken_back", workflow_target, log::Level::info, "terminal taken back", {"program"}};

// An agent program is about to start: its name, its arguments but the prompt (a bracketed
// list of quoted strings), and what it may do as a person reads it ("edits files only").
inline constexpr Declared<3> agent_started{
    "agent.started", agent_target, log::Level::debug, "spawning agent command", {"program", "args", "permissions"}};

// A piece of a live agent's output: stream "stdout" or "stderr", and text, a line with its
// "\n" or a piece of a longer one.
inline constexpr Declared<2> agent_output{
    "agent.output", agent_target, log::Level::info, "agent output", {"stream", "text"}};

// A prompt's context is gathered, elapsed_ms after its gathering began.
inline constexpr Declared<1> context_gathered{
    "prompt.context_gathered", prompt_target, log::Level::debug, "gathered context", {"elapsed_ms"}};

struct CatalogueEntry {
  std::string_view name;
  std::span<const std::string_view> fields;
};

template <std::size_t FieldCount>
constexpr CatalogueEntry entry(const Declared<FieldCount>& event) {
  return {event.name, event.fields};
}

// Every declared event, for the front end.
inline constexpr std::array catalogue{
    entry(workflow_stage), entry(terminal_handed_over), entry(terminal_taken_back),
    entry(agent_started),  entry(agent_output),         entry(context_gathered),
};

// Emits `event` with `values` for its fields, in the declared order; one value per field.
template <std::size_t FieldCount, class... Values>
void emit(const Declared<FieldCount>& event, Values&&... values) {
  static_assert(sizeof...(Values) == FieldCount, "an event is emitted with a value for each declared field");
  [&]<std::size_t... Index>(std::index_sequence<Index...>) {
    log::emit(log::Event{event.name,
                         event.target,
                         event.level,
                         event.message,
                         {log::Field{event.fields[Index], log::Value(std::forward<Values>(values))}...}});
  }(std::index_sequence_for<Values...>{});
}

}  // namespace vantorel::events

// VR_EVENT(events::agent_output, stream, text): the values are built only when a sink listens.
#define VR_EVENT(event, ...)                                                                     \
  do {                                                                                           \
    if (::vantorel::log::enabled()) ::vantorel::events::emit((event)__VA_OPT__(, ) __VA_ARGS__); \
  } while (0)
