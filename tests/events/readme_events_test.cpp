// The events reference (docs/events.md) against the kinds the tracker has: a row and
// one example of each, the example carrying just the fields of its row.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "doubles/readme_event_table.h"
#include "events/event_json.h"

namespace zembrix {
namespace {

TEST(ReadmeEventsTest, EveryKindHasARowAndOneExampleWithTheRowsFields) {
  const testing::ReadmeEvents& readme = testing::projectReadmeEvents();
  ASSERT_TRUE(readme.found) << "no events section in " << ZEMBRIX_EVENTS_DOC_PATH;
  std::set<std::string> kinds;
  for (std::size_t i = 0; i < eventKindCount; ++i) {
    std::string kind = eventKindName(static_cast<EventKind>(i));
    SCOPED_TRACE(kind);
    kinds.insert(kind);
    ASSERT_TRUE(readme.fields.count(kind)) << "no row in the events table";
    ASSERT_EQ(readme.examples.count(kind) ? readme.examples.at(kind).size() : 0u, 1u) << "examples";
    std::set<std::string> documented = readme.fields.at(kind);
    documented.insert(testing::commonEventFields.begin(), testing::commonEventFields.end());
    EXPECT_EQ(readme.examples.at(kind)[0], documented);
  }
  for (const auto& [kind, fields] : readme.fields) EXPECT_TRUE(kinds.count(kind)) << kind << ": no such kind";
}

}  // namespace
}  // namespace zembrix
