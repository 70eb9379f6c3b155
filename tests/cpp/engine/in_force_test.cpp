/*
 * Tests that the configuration's values in force are resolved: the branch-name schema falls back
 * to a default when none is set, and land accepts only the exact words local and gh.
 */
#include "engine/config/in_force.h"

#include <gtest/gtest.h>

namespace vantorel::engine {
namespace {

TEST(InForce, TheBranchNameSchemaIsTheConfiguredOneOrTheDefault) {
  Config config;
  // With branch_names unset, the default schema applies.
  EXPECT_EQ(branch_names_in_force(config).schema, "{user}.{name}.{timestamp}.{words}");
  config.branch_names = BranchNameConfig{.schema = "{date}.{name}"};
  EXPECT_EQ(branch_names_in_force(config).schema, "{date}.{name}");
}

TEST(InForce, LandIsLocalOrGhAndNothingElse) {
  struct Case {
    std::string land;
    std::string decided;
  };
  const Case cases[] = {
      {"local", "local"},
      {"gh", "gh"},
      {"sideways", "the configuration's land is 'sideways'; use gh or local (or pass --local/--gh)"},
      {"Local", "the configuration's land is 'Local'; use gh or local (or pass --local/--gh)"},
      {"", "the configuration's land is ''; use gh or local (or pass --local/--gh)"},
  };
  // Matching is exact: "Local" and the empty string are refused with an error naming the value and
  // the accepted choices.
  for (const Case& c : cases) {
    Config config;
    config.land = c.land;
    const auto local = lands_locally(config);
    EXPECT_EQ(local ? std::string(land_name(*local)) : local.error().display(), c.decided) << c.land;
  }
}

}  // namespace
}  // namespace vantorel::engine
