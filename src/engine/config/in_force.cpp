/*
 * Turns two configuration settings into decisions: the branch-name schema, with a default when
 * unset, and the land mode, which lands_locally checks against land_name's two words.
 */
#include "engine/config/in_force.h"

#include "engine/config/quote.h"

namespace vantorel::engine {

BranchNameConfig branch_names_in_force(const Config& config) {
  return config.branch_names.value_or(BranchNameConfig{});
}

std::string_view land_name(bool local) { return local ? "local" : "gh"; }

std::expected<bool, EngineError> lands_locally(const Config& config) {
  if (config.land == land_name(true)) return true;
  if (config.land == land_name(false)) return false;
  // Quoting the value makes stray spaces visible between the quotes.
  return std::unexpected(EngineError::message("the configuration's land is " + quote(config.land) +
                                              "; use gh or local (or pass --local/--gh)"));
}

}  // namespace vantorel::engine
