// What the workflows tell the person running them besides their result: work they kept
// instead of removing, pull requests they moved. Log messages on this target at level
// warn, which the front end shows as they are, and the stages they enter (the named event
// workflow.stage); without a log sink they cost nothing.
#pragma once

#include <string_view>

#include "base/events.h"
#include "base/log.h"

namespace vantorel::ops {

inline constexpr std::string_view workflow_log_target = events::workflow_target;

// Announces that a workflow enters a stage (the event workflow.stage), so a front end can
// say what is happening while the call runs.
inline void enter_stage(std::string_view stage) { VR_EVENT(events::workflow_stage, std::string(stage)); }

}  // namespace vantorel::ops
