// What the workflows tell the person running them besides their result: work they kept
// instead of removing, pull requests they moved. Log events on this target at level warn
// (stages of a workflow at level info); the front end shows them, and without a log sink
// they cost nothing.
#pragma once

#include <string_view>

#include "base/log.h"

namespace vantorel::ops {

inline constexpr std::string_view workflow_log_target = "vantorel_ops::workflow";

// Also info "terminal handed to a command" (field program) just before a program runs on
// the user's terminal (a linter, xdg-open), so a live status line can make way, and
// "terminal taken back" when it has ended, so the line can come back.

// Announces that a workflow enters a stage ("lint", "commit", "push", "rebase", "sync",
// "pull request", "clear scratch", "merge", "wait for merge", "new branch"), so a front
// end can say what is happening while the call runs.
inline void enter_stage(std::string_view stage) {
  VR_LOG(workflow_log_target, log::Level::info, "stage", log::Field{"stage", std::string(stage)});
}

}  // namespace vantorel::ops
