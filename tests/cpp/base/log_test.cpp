/*
 * Checks that VR_LOG evaluates its field expressions only while a sink listens: of three calls
 * only the middle one runs with a sink.
 */
#include "base/log.h"

#include <gtest/gtest.h>

namespace vantorel::log {
namespace {

TEST(Log, FieldsAreBuiltOnlyWhenASinkListens) {
  int built = 0;
  const auto field_value = [&] {
    ++built;
    return std::int64_t{7};
  };
  VR_LOG("target", Level::debug, "discarded", Field{"n", field_value()});
  EXPECT_EQ(built, 0);

  std::vector<std::string> seen;
  set_sink([&](const Event& event) {
    seen.push_back(std::string(event.target) + " " + std::string(event.message) + " " +
                   std::string(event.fields[0].name) + "=" + to_string(event.fields[0].value));
  });
  VR_LOG("vantorel_engine::prompt", Level::debug, "loaded step", Field{"elapsed_ms", field_value()});
  set_sink({});
  VR_LOG("target", Level::debug, "discarded again", Field{"n", field_value()});
  // One build, and one line formatted as target, message, then name=value.
  EXPECT_EQ(built, 1);
  EXPECT_EQ(seen, std::vector<std::string>{"vantorel_engine::prompt loaded step elapsed_ms=7"});
}

}  // namespace
}  // namespace vantorel::log
