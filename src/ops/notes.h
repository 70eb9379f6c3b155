// What the workflows tell the person running them besides their result: work they kept
// instead of removing, pull requests they moved. Log events on this target at level warn
// (stages of a workflow at level info); the front end shows them, and without a log sink
// they cost nothing.
#pragma once

#include <string_view>

#include "base/log.h"

namespace vantorel::ops {

inline constexpr std::string_view workflow_log_target = "vantorel_ops::workflow";

}  // namespace vantorel::ops
