// The day's recordings as the web view's page gets them: from the metadata
// files of every system's folder of that day, newest first, whole numbers
// kept whole, and a file that is not a call's metadata left out.
#include "events/recording_list.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "doubles/recorded_call_files.h"
#include "platform/common/json_value.h"

namespace zembrix {
namespace {

TEST(RecordingListTest, ADaysRecordingsComeNewestFirstWithTheirMetadata) {
  char pattern[] = "/tmp/zembrix-list-XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  testing::writeRecordedCall(folder, 1798089000, 100, 3.0);
  testing::writeRecordedCall(folder, 1798089600, 200, 1.5);
  const std::string day = folder + "/calls/0005/2026/12/24/";
  std::ofstream(day + "1798089700-300.json") << "{\"start_time\":";  // damaged
  std::ofstream(day + "1798089700-300.wav") << "RIFF";
  std::ofstream(day + "1798089800-400.json") << "{\"start_time\":1798089800}";  // its recording is gone
  std::filesystem::create_directories(folder + "/calls/0007/2026/12/25");
  testing::writeRecordedCall(folder + "/other", 1798176000, 500);  // another folder altogether

  std::optional<JsonValue> list = parseJson(recordingListJson(folder, "2026-12-24"));
  ASSERT_TRUE(list);
  const JsonValue* recordings = list->member("recordings");
  ASSERT_TRUE(recordings && recordings->type == JsonValue::Type::array);
  ASSERT_EQ(recordings->items.size(), 2u);
  const JsonValue& newest = recordings->items[0];
  EXPECT_EQ(newest.textOr("path", ""), "calls/0005/2026/12/24/1798089600-200.wav");
  EXPECT_EQ(newest.numberOr("start_time", 0), 1798089600.0);
  EXPECT_EQ(newest.numberOr("freq", 0), 851012500.0);
  EXPECT_EQ(newest.numberOr("call_length", 0), 1.5);
  EXPECT_EQ(newest.numberOr("talkgroup", 0), 200.0);
  EXPECT_EQ(newest.textOr("system", ""), "0005");
  EXPECT_EQ(newest.textOr("talkgroup_tag", ""), "Fire Dispatch");
  const JsonValue* sources = newest.member("sources");
  ASSERT_TRUE(sources && sources->items.size() == 2);
  EXPECT_EQ(sources->items[1].number, 1235.0);
  EXPECT_EQ(recordings->items[1].numberOr("talkgroup", 0), 100.0);
  EXPECT_FALSE(list->flagOr("more", true));

  EXPECT_EQ(parseJson(recordingListJson(folder, "2026-12-24", 1))->member("recordings")->items.size(), 1u);
  EXPECT_TRUE(parseJson(recordingListJson(folder, "2026-12-24", 1))->flagOr("more", false));
  EXPECT_EQ(recordingListJson(folder, "2026-12-23"), "{\"day\":\"2026-12-23\",\"recordings\":[],\"more\":false}");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zembrix
