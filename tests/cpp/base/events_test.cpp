/*
 * Checks the event catalogue and the VR_EVENT and VR_LOG macros through a test sink. Catalogue
 * names, and field names within an entry, must not repeat; an event's arguments are built only
 * while a sink is installed, and each emitted event carries its catalogue name, target, message
 * and fields in declared order, while a plain VR_LOG message has an empty name.
 */
#include "base/events.h"

#include <set>

#include <gtest/gtest.h>

namespace vantorel::events {
namespace {

TEST(Events, NamesAndFieldsAreUnique) {
  std::set<std::string_view> names;
  for (const CatalogueEntry& entry : catalogue) {
    // insert reports false for a name already seen; a field set smaller than the field list means
    // a field is repeated.
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    const std::set<std::string_view> fields(entry.fields.begin(), entry.fields.end());
    EXPECT_EQ(fields.size(), entry.fields.size()) << entry.name;
  }
}

TEST(Events, AnEventCarriesItsNameAndDeclaredFieldsInOrder) {
  std::vector<log::Event> seen;
  int built = 0;
  const auto text = [&] {
    ++built;
    return std::string("stdout");
  };
  VR_EVENT(agent_output, text(), std::string("a line\n"));
  // With no sink the argument expressions are not evaluated, so the counter stays 0.
  EXPECT_EQ(built, 0);  // no sink: nothing is built

  log::set_sink([&](const log::Event& event) { seen.push_back(event); });
  VR_EVENT(agent_output, text(), std::string("a line\n"));
  // The sink captures the local `seen` by reference, so it is removed before the vector goes out
  // of scope.
  log::set_sink({});
  ASSERT_EQ(seen.size(), 1u);
  const log::Event& event = seen.front();
  EXPECT_EQ(event.name, "agent.output");
  EXPECT_EQ(event.target, "vantorel_engine::agent");
  EXPECT_EQ(event.message, "agent output");
  ASSERT_EQ(event.fields.size(), 2u);
  EXPECT_EQ(event.fields[0].name, "stream");
  EXPECT_EQ(log::to_string(event.fields[0].value), "stdout");
  EXPECT_EQ(event.fields[1].name, "text");
  EXPECT_EQ(log::to_string(event.fields[1].value), "a line\n");
}

// VR_LOG messages get an empty event name, which sets them apart from catalogue events.
TEST(Events, AMessageForPeopleHasNoName) {
  std::vector<std::string> names;
  log::set_sink([&](const log::Event& event) { names.emplace_back(event.name); });
  VR_LOG(workflow_target, log::Level::warn, "kept something");
  log::set_sink({});
  EXPECT_EQ(names, std::vector<std::string>{""});
}

}  // namespace
}  // namespace vantorel::events
