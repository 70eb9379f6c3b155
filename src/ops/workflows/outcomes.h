// Result records of the workflows.
#pragma once

#include <string>

namespace vantorel::ops {

// Result of create_or_update_pr; at most one of the flags is set.
struct PrOutcome {
  std::string url;
  bool created = false;
  bool updated = false;
};

}  // namespace vantorel::ops
