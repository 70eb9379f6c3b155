// The commands a headless agent that edits files may also run (the configuration's
// `allow`, and a step's own in its front matter): each entry is a command as a person types
// its beginning ("pytest", "git commit", "npm test"), and allows that command with any
// arguments after it. Each agent program gets them through its own switches (command.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::engine {

// The form of an entry, in words, for the message that refuses one.
inline constexpr std::string_view allowed_command_form =
    "a command such as \"pytest\" or \"git commit\": words of letters, digits and ._/:+=@- separated by single "
    "spaces, the first not beginning with \"-\"";

// Whether `entry` has that form. Nothing else can pass: a shell operator, a quote, a
// wildcard or a parenthesis would change what the agent programs' patterns allow.
bool is_allowed_command(std::string_view entry);

// `first` followed by the entries of `more` it lacks, in order.
std::vector<std::string> merged_commands(std::vector<std::string> first, const std::vector<std::string>& more);

// The entry that would let the agent run `command` (as it ran it, "pytest -q tests"): its
// leading words up to the first option, path, assignment or number, at most two ("pytest",
// "git commit", "npm test"). Absent when the command is not one simple command (a pipe,
// "&&", a redirection, quotes) or does not begin with a word an entry can hold.
std::optional<std::string> allow_entry_for(std::string_view command);

}  // namespace vantorel::engine
