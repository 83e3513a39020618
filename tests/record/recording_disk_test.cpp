// The recordings' folder: retention by age and by size, and a disk that fills
// up while calls are recorded.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "doubles/call_recorder_fixture.h"

namespace zembrix {
namespace {

namespace fs = std::filesystem;
using testing::callEndEvent;
using testing::callStartEvent;

class RecordingDiskTest : public testing::CallRecorderFixture {
 protected:
  // One call of group `target` on channel 2, `seconds` long, from `ms` on.
  void recordCall(std::int64_t ms, std::uint32_t target, double seconds) {
    event(ms, callStartEvent(2, target));
    feed(2, 400, seconds);
    event(ms + static_cast<std::int64_t>(seconds * 1000), callEndEvent(2, target));
  }
  std::vector<std::string> recordingsIn(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(RecordingDiskTest, RecordingsOlderThanTheRetentionGoWithANoticeAndTheirEmptiedFolders) {
  const std::string old = dir.folder() + "/calls/0005/2020/01/01/1577880000-100";
  fs::create_directories(fs::path(old).parent_path());
  std::ofstream(old + ".wav") << "old";
  std::ofstream(old + ".json") << "{}";
  CallRecorderOptions chosen = options();
  chosen.files.retentionDays = 30;
  start(chosen);
  recordCall(0, 100, 1.0);
  ASSERT_EQ(settle().size(), 1u);
  EXPECT_FALSE(fs::exists(old + ".wav"));
  EXPECT_FALSE(fs::exists(old + ".json"));
  EXPECT_FALSE(fs::exists(dir.folder() + "/calls/0005/2020")) << "emptied folders stay";
  EXPECT_TRUE(fs::exists(finished[0].audioPath));
  EXPECT_EQ(notices(), std::vector<std::string>{"TRACKRECORD removed the 1 oldest recording (keeps 30 days)"});
}

TEST_F(RecordingDiskTest, OverTheSizeLimitTheOldestRecordingsGoFirst) {
  CallRecorderOptions chosen = options();
  chosen.files.fileRateHz = 48000;
  // A second of WAV is 96 kB: room for two of them with their metadata.
  chosen.files.retentionBytes = 250'000;
  start(chosen);
  for (int call = 0; call < 4; ++call) recordCall(call * 2000, 100 + call, 1.0);
  ASSERT_EQ(settle().size(), 4u);
  EXPECT_FALSE(fs::exists(finished[0].audioPath));
  EXPECT_FALSE(fs::exists(finished[1].metadataPath));
  EXPECT_TRUE(fs::exists(finished[2].audioPath));
  EXPECT_TRUE(fs::exists(finished[3].metadataPath));
  std::vector<std::string> said = notices();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "TRACKRECORD removed the 1 oldest recording (keeps 0.25 MB)");
}

// A 1 MB tmpfs of the test's own, unmounted when the test ends.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& folder) : path_(folder) {
    fs::create_directories(path_);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=1m") == 0;
    if (!mounted_) error_ = std::string("cannot mount a 1 MB tmpfs here (needs root): ") + std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

TEST_F(RecordingDiskTest, AFullDiskStopsRecordingWithANoticeLeavesNoHalfFileAndRecordingGoesOnWhenThereIsRoom) {
  const std::string folder = dir.file("small");
  SmallDisk disk(folder);
  if (!disk.mounted()) GTEST_SKIP() << disk.error();
  CallRecorderOptions chosen = options();
  chosen.files.folder = folder;
  chosen.files.fileRateHz = 48000;
  start(chosen);
  // Three seconds of WAV are 288 kB: the fourth call does not fit.
  for (int call = 0; call < 5; ++call) recordCall(call * 4000, 100 + call, 3.0);
  settle();
  std::vector<std::string> said = notices();
  ASSERT_FALSE(said.empty());
  EXPECT_NE(said[0].find("No space left on device"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("recording stopped"), std::string::npos) << said[0];
  EXPECT_EQ(said.size(), 1u) << "said once while the disk is full";
  ASSERT_EQ(finished.size(), 3u);
  for (const RecordedCall& call : finished) {
    testing::SoundFileContents file = testing::readSoundFile(call.audioPath);
    EXPECT_TRUE(file.opened) << call.audioPath;
    EXPECT_NEAR(file.seconds(), 3.0, 0.001);
  }
  EXPECT_EQ(recordingsIn(folder).size(), 6u) << "only the whole recordings and their metadata";

  fs::remove(finished[0].audioPath);
  fs::remove(finished[1].audioPath);
  recordCall(40000, 200, 3.0);
  settle();
  ASSERT_EQ(finished.size(), 4u);
  EXPECT_EQ(finished[3].target, 200u);
  EXPECT_EQ(notices(), std::vector<std::string>{"TRACKRECORD: recording again"});
}

TEST_F(RecordingDiskTest, AnOpusRecordingOnAFullDiskStopsWithANoticeAndLeavesNoFile) {
  const std::string folder = dir.file("small");
  SmallDisk disk(folder);
  if (!disk.mounted()) GTEST_SKIP() << disk.error();
  CallRecorderOptions chosen = options(RecordingFormat::opus);
  chosen.files.folder = folder;
  start(chosen);
  recordCall(0, 100, 1.0);
  ASSERT_EQ(settle().size(), 1u);
  {
    std::ofstream filler(folder + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  recordCall(4000, 200, 3.0);
  settle();
  std::vector<std::string> said = notices();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("No space left on device"), std::string::npos) << said[0];
  EXPECT_EQ(finished.size(), 1u);
  EXPECT_EQ(recordingsIn(folder).size(), 3u) << "the first recording, its metadata and the filler";
}

}  // namespace
}  // namespace zembrix
