/*
 * Builds a Command by chained calls, each changing one field and returning the same object. A
 * caller value that begins with "-" sets refused yet is still appended, and shown() rebuilds the
 * display text, skipping every index listed in unshown.
 */
#include "base/command.h"

#include <algorithm>

namespace vantorel {

Command& Command::in(std::string_view folder) {
  if (folder.empty())
    directory.reset();
  else
    directory = std::filesystem::path(folder);
  return *this;
}

Command& Command::arg(std::string_view argument) {
  arguments.emplace_back(argument);
  return *this;
}

Command& Command::args(std::initializer_list<std::string_view> list) {
  for (const std::string_view argument : list) arg(argument);
  return *this;
}

Command& Command::value(std::string_view caller_value) {
  // Only the first refusal is kept; a later one leaves its text unchanged.
  if (caller_value.starts_with('-') && !refused)
    refused =
        "refused \"" + std::string(caller_value) + "\": a value that begins with \"-\" would be read as an option";
  return arg(caller_value);
}

Command& Command::unshown_arg(std::string_view argument) {
  // Taken before arg() appends, the index is the new argument's position: 0 for the first.
  unshown.push_back(arguments.size());
  return arg(argument);
}

Command& Command::unshown_value(std::string_view caller_value) {
  unshown.push_back(arguments.size());
  return value(caller_value);
}

Command& Command::env(std::string_view name, std::string_view value) {
  environment.emplace_back(name, value);
  return *this;
}

std::string Command::shown() const {
  std::string text = program;
  for (std::size_t i = 0; i < arguments.size(); ++i)
    if (std::find(unshown.begin(), unshown.end(), i) == unshown.end()) text.append(" ").append(arguments[i]);
  return text;
}

}  // namespace vantorel
