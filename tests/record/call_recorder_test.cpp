// The recorder from events and per-channel audio to files: cuts, lengths,
// tones, joining, the followed receiver's feed, the choice of IDs, formats,
// metadata and the events and callbacks of each finished recording.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <filesystem>

#include "doubles/call_recorder_fixture.h"
#include "events/event_json.h"
#include "platform/devices/sound_file_writer.h"

namespace zembrix {
namespace {

using testing::callEndEvent;
using testing::callerChangeEvent;
using testing::callStartEvent;
using testing::followedCallEvent;
using testing::readSoundFile;
using testing::SoundFileContents;
using testing::strongestTone;

const std::vector<double> channelTones{400, 700, 1000, 1300};

std::string localDay(std::int64_t unixSeconds) {
  std::time_t seconds = unixSeconds;
  std::tm local{};
  localtime_r(&seconds, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y/%m/%d", &local);
  return day;
}

class CallRecorderTest : public testing::CallRecorderFixture {};

TEST_F(CallRecorderTest, SimultaneousCallsOnTheirOwnFeedsGiveOneFileEachWithTheirLengthAndTone) {
  start(options());
  event(0, callStartEvent(2, 100, 1234));
  event(0, callStartEvent(3, 201));
  feed(2, 400, 1.0);
  feed(3, 700, 1.0);
  event(1000, callerChangeEvent(2, 4321));
  feed(2, 400, 2.0);
  feed(3, 700, 0.5);
  event(1500, callEndEvent(3, 201));
  feed(2, 400, 0.5);
  event(3500, callEndEvent(2, 100));
  ASSERT_EQ(settle().size(), 2u);

  struct Expected {
    std::uint32_t target;
    double seconds;
    double hz;
  };
  const Expected expected[] = {{201, 1.5, 700}, {100, 3.5, 400}};
  for (std::size_t i = 0; i < 2; ++i) {
    const RecordedCall& call = finished[i];
    SCOPED_TRACE(call.audioPath);
    EXPECT_EQ(call.target, expected[i].target);
    EXPECT_NEAR(call.lengthSeconds, expected[i].seconds, 0.001);
    SoundFileContents file = readSoundFile(call.audioPath);
    ASSERT_TRUE(file.opened);
    EXPECT_EQ(file.rateHz, defaultRecordingFileRateHz);
    EXPECT_NEAR(file.seconds(), expected[i].seconds, 0.001);
    EXPECT_EQ(strongestTone(file.samples, channelTones, file.rateHz), expected[i].hz);
    EXPECT_EQ(call.system, "0005");
    EXPECT_EQ(call.startTime, testing::sceneStartMs / 1000);
    EXPECT_EQ(call.audioPath, dir.folder() + "/calls/0005/" + localDay(call.startTime) + "/" +
                                  std::to_string(call.startTime) + "-" + std::to_string(call.target) + ".wav");
    EXPECT_EQ(call.metadataPath.substr(0, call.metadataPath.size() - 5),
              call.audioPath.substr(0, call.audioPath.size() - 4));
  }
  ASSERT_EQ(finished[1].sources.size(), 2u);
  EXPECT_EQ(finished[1].sources[0].id, 1234u);
  EXPECT_EQ(finished[1].sources[0].position, 0);
  EXPECT_EQ(finished[1].sources[0].tag, "Engine 7");
  EXPECT_EQ(finished[1].sources[1].id, 4321u);
  EXPECT_NEAR(finished[1].sources[1].position, 1.0, 0.001);
  EXPECT_EQ(finished[1].frequencyHz, 852012500);
  EXPECT_EQ(finished[1].stopTime - finished[1].startTime, 3);

  std::vector<TrackerEvent> recorded = told.ofKind(EventKind::callRecorded);
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(testing::textOf(recorded[1], "path"), underFolder(finished[1].audioPath, dir.folder()))
      << "told inside the recording folder";
  EXPECT_FALSE(testing::textOf(recorded[1], "path").starts_with("/"));
  EXPECT_EQ(testing::numberOf(recorded[1], "duration_ms"), 3500);
  EXPECT_EQ(testing::numberOf(recorded[1], "target"), 100);
}

TEST_F(CallRecorderTest, TheMetadataFileHasTheFieldsOtherRecordersWrite) {
  start(options());
  event(0, callStartEvent(2, 100, 1234, "group", true));
  feed(2, 400, 0.6);
  event(600, callerChangeEvent(2, 4321));
  feed(2, 400, 1.4);
  event(2000, callEndEvent(2, 100));
  ASSERT_EQ(settle().size(), 1u);
  const std::string start = std::to_string(testing::sceneStartMs / 1000);
  EXPECT_EQ(testing::wholeFile(finished[0].metadataPath),
            "{\n\"freq\": 852012500,\n\"start_time\": " + start + ",\n\"stop_time\": " +
                std::to_string(testing::sceneStartMs / 1000 + 2) +
                ",\n\"emergency\": 1,\n\"encrypted\": 0,\n\"call_length\": 2,\n\"talkgroup\": 100,\n"
                "\"talkgroup_tag\": \"Fire Dispatch\",\n\"talkgroup_description\": \"Fire Dispatch\",\n"
                "\"talkgroup_group_tag\": \"\",\n\"talkgroup_group\": \"\",\n\"audio_type\": \"analog\",\n"
                "\"short_name\": \"0005\",\n"
                "\"freqList\": [{\"freq\":852012500,\"time\":" + start +
                ",\"pos\":0.00,\"len\":2.00,\"error_count\":0,\"spike_count\":0}],\n"
                "\"srcList\": [{\"src\":1234,\"time\":" + start +
                ",\"pos\":0.00,\"emergency\":1,\"signal_system\":\"\",\"tag\":\"Engine 7\"},{\"src\":4321,\"time\":" +
                start + ",\"pos\":0.60,\"emergency\":1,\"signal_system\":\"\",\"tag\":\"?\"}],\n"
                "\"patched_talkgroups\": []\n}\n");
}

TEST_F(CallRecorderTest, TheDottingAtTheCallsEndIsFilteredOutAndTheVoiceKeptAtEveryFileRate) {
  for (int rateHz : recordingFileRatesHz) {
    SCOPED_TRACE(std::to_string(rateHz) + " Hz");
    finished.clear();
    CallRecorderOptions chosen = options();
    chosen.files.fileRateHz = rateHz;
    start(chosen);
    event(0, callStartEvent(2, 100));
    for (int block = 0; block < 100; ++block) {
      std::vector<std::int16_t> voice = testing::tone(1000, testing::blockSamples, block * testing::blockSamples, 8000);
      std::vector<std::int16_t> dotting = testing::tone(4800, testing::blockSamples, block * testing::blockSamples, 8000);
      for (std::size_t i = 0; i < voice.size(); ++i) voice[i] = static_cast<std::int16_t>(voice[i] + dotting[i]);
      recorder->audio(2, voice);
    }
    event(2000, callEndEvent(2, 100));
    ASSERT_EQ(settle().size(), 1u);
    SoundFileContents file = readSoundFile(finished[0].audioPath);
    ASSERT_EQ(file.rateHz, rateHz);
    // At 8 kHz the dotting would fold back to 3200 Hz, inside the voice.
    double voice = testing::powerAt(file.samples, 1000, rateHz);
    double dotting = testing::powerAt(file.samples, testing::heardAtHz(4800, rateHz), rateHz);
    EXPECT_GT(10 * std::log10(voice / dotting), 40) << "dotting left in";
    EXPECT_GT(voice, 0.5 * 0.25 * 0.25 / 4) << "voice lost";  // a quarter of full scale, within 3 dB
  }
}

TEST_F(CallRecorderTest, CallsShorterThanTheSettingAreDroppedWithoutAFile) {
  start(options());
  event(0, callStartEvent(2, 100));
  feed(2, 400, 0.4);
  event(400, callEndEvent(2, 100));
  event(500, callStartEvent(2, 100));
  feed(2, 400, 0.5);
  event(1000, callEndEvent(2, 100));
  ASSERT_EQ(settle().size(), 1u);
  EXPECT_NEAR(finished[0].lengthSeconds, 0.5, 0.001);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.folder())) files += entry.is_regular_file();
  EXPECT_EQ(files, 2u) << "one recording and its metadata";
}

TEST_F(CallRecorderTest, TransmissionsOfOneTargetWithinTheJoinTimeShareAFileOnAnyChannel) {
  for (std::int64_t joinMs : {0, 3000}) {
    SCOPED_TRACE("join " + std::to_string(joinMs));
    finished.clear();
    CallRecorderOptions chosen = options();
    chosen.joinMs = joinMs;
    start(chosen);
    event(0, callStartEvent(2, 100, 1234));
    feed(2, 400, 1.0);
    event(1000, callEndEvent(2, 100));
    event(2500, callStartEvent(3, 100, 4321));
    feed(3, 700, 1.5);
    event(4000, callEndEvent(3, 100));
    event(10000, callStartEvent(4, 100, 1234));  // too late to join
    feed(4, 1000, 1.0);
    event(11000, callEndEvent(4, 100));
    recorder->closeAll();
    if (joinMs == 0) {
      ASSERT_EQ(finished.size(), 3u);
      EXPECT_NEAR(finished[0].lengthSeconds, 1.0, 0.001);
      EXPECT_NEAR(finished[1].lengthSeconds, 1.5, 0.001);
      continue;
    }
    ASSERT_EQ(finished.size(), 2u);
    const RecordedCall& joined = finished[0];
    EXPECT_NEAR(joined.lengthSeconds, 2.5, 0.001);
    EXPECT_EQ(joined.stopTime - joined.startTime, 4);
    ASSERT_EQ(joined.sources.size(), 2u);
    EXPECT_EQ(joined.sources[1].id, 4321u);
    EXPECT_NEAR(joined.sources[1].position, 1.0, 0.001);
    SoundFileContents file = readSoundFile(joined.audioPath);
    std::vector<double> first(file.samples.begin(), file.samples.begin() + file.rateHz);
    std::vector<double> second(file.samples.begin() + file.rateHz, file.samples.end());
    EXPECT_EQ(strongestTone(first, channelTones, file.rateHz), 400);
    EXPECT_EQ(strongestTone(second, channelTones, file.rateHz), 700);
    EXPECT_NEAR(finished[1].lengthSeconds, 1.0, 0.001);
  }
}

TEST_F(CallRecorderTest, TheFollowedFeedRecordsTheCallTheReceiverIsOnFromWhenItGotThereUntilItLeaves) {
  start(options());
  event(0, callStartEvent(2, 100));
  event(0, callStartEvent(3, 201));
  feed(0, 300, 0.5);  // parked: nobody's audio
  event(500, followedCallEvent(2));
  feed(0, 400, 1.0);
  feed(3, 700, 1.0);  // channel 3 has its own feed too
  event(1500, followedCallEvent(3));
  feed(0, 1000, 0.8);
  feed(3, 700, 0.8);
  event(2300, callEndEvent(3, 201));
  event(2300, followedCallEvent(0));
  event(2600, callEndEvent(2, 100));
  ASSERT_EQ(settle().size(), 2u);
  // Channel 2 from the receiver's arrival to its leaving; channel 3 from its own feed alone.
  EXPECT_EQ(finished[0].target, 100u);
  EXPECT_NEAR(finished[0].lengthSeconds, 1.0, 0.001);
  SoundFileContents first = readSoundFile(finished[0].audioPath);
  EXPECT_EQ(strongestTone(first.samples, channelTones, first.rateHz), 400);
  EXPECT_EQ(finished[1].target, 201u);
  EXPECT_NEAR(finished[1].lengthSeconds, 1.8, 0.001);
  SoundFileContents second = readSoundFile(finished[1].audioPath);
  EXPECT_EQ(strongestTone(second.samples, channelTones, second.rateHz), 700);
}

TEST_F(CallRecorderTest, TheRecordFlagAndTheAllowAndDenyListsChooseTheCallsRecorded) {
  struct Case {
    const char* allow;
    const char* deny;
    std::vector<std::uint32_t> recorded;  // of groups 100 (flagged), 101, 200 and radio 2002
  };
  const Case cases[] = {
      {"*", "", {100, 101, 200, 2002}},
      {"", "", {100}},
      {"G:10?", "", {100, 101}},
      {"*", "1*,I:*", {100, 200}},
      {"#00C8,I:2002", "", {100, 200, 2002}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.allow) + " / " + c.deny);
    finished.clear();
    CallRecorderOptions chosen = options();
    chosen.allow = c.allow;
    chosen.deny = c.deny;
    start(chosen, [](TargetKind kind, std::uint32_t id) { return RecordTarget{kind == 'G' && id == 100, {}}; });
    const std::pair<std::uint32_t, const char*> targets[] = {{100, "group"}, {101, "group"}, {200, "group"},
                                                            {2002, "individual"}};
    std::int64_t ms = 0;
    for (auto [target, kind] : targets) {
      event(ms, callStartEvent(2, target, 0, kind));
      feed(2, 400, 0.5);
      event(ms += 500, callEndEvent(2, target));
    }
    settle();
    std::vector<std::uint32_t> recorded;
    for (const RecordedCall& call : finished) recorded.push_back(call.target);
    EXPECT_EQ(recorded, c.recorded);
    EXPECT_EQ(finished.back().individual, c.recorded.back() == 2002);
  }
}

TEST(RecordChoiceTest, WildcardsMatchAsTheShellsDo) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {{"*", "", true},       {"1?0", "100", true},  {"1?0", "10", false}, {"1*0", "1230", true},
                        {"1*0", "1231", false}, {"*0*0", "1000", true}, {"#00c?", "#00C8", true}, {"", "1", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(matchesWildcard(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
  }
}

TEST_F(CallRecorderTest, EveryFormatIsWrittenAsItsOwnKindOfFileAtItsRateThatLibsndfileOrFfprobeOpens) {
  const RecordingFormat formats[] = {RecordingFormat::opus, RecordingFormat::flac, RecordingFormat::wav,
                                     RecordingFormat::m4a};
  for (RecordingFormat format : formats) {
    if (format == RecordingFormat::m4a && !ffmpegInstalled()) {
      std::cout << "ffmpeg is not installed: the m4a recording is not checked\n";
      continue;
    }
    for (int rateHz : recordingFileRatesHz) {
      SCOPED_TRACE(std::string(recordingExtension(format)) + " at " + std::to_string(rateHz) + " Hz");
      finished.clear();
      CallRecorderOptions chosen = options(format);
      chosen.files.fileRateHz = rateHz;
      start(chosen);
      event(0, callStartEvent(2, 100));
      feed(2, 700, 2.0);
      event(2000, callEndEvent(2, 100));
      ASSERT_EQ(settle().size(), 1u);
      const RecordedCall& call = finished[0];
      EXPECT_EQ(call.audioType, recordingExtension(format));
      EXPECT_TRUE(call.audioPath.ends_with(std::string(".") + recordingExtension(format)));
      EXPECT_NEAR(call.lengthSeconds, 2.0, 0.001);
      if (format == RecordingFormat::m4a) {
        std::string probe = "ffprobe -v error -show_entries stream=codec_name,sample_rate:format=duration -of csv=p=0 '" +
                            call.audioPath + "' > '" + dir.file("probe") + "'";
        ASSERT_EQ(std::system(probe.c_str()), 0);
        std::string probed = testing::wholeFile(dir.file("probe"));
        EXPECT_NE(probed.find("aac," + std::to_string(rateHz)), std::string::npos) << probed;
        EXPECT_NEAR(std::stod(probed.substr(probed.find('\n') + 1)), 2.0, 0.1) << probed;
        continue;
      }
      SoundFileContents file = readSoundFile(call.audioPath);
      ASSERT_TRUE(file.opened);
      EXPECT_EQ(file.rateHz, rateHz);
      EXPECT_NEAR(file.seconds(), 2.0, 0.03);
      EXPECT_EQ(strongestTone(file.samples, channelTones, file.rateHz), 700);
    }
  }
}

TEST_F(CallRecorderTest, AudioThatFindsTheQueueFullIsDroppedAndCountedNeverWaitedFor) {
  CallRecorderOptions chosen = options();
  chosen.files.queueSamples = testing::blockSamples - 1;
  start(chosen);
  event(0, callStartEvent(2, 100));
  feed(2, 400, 1.0);
  EXPECT_EQ(recorder->dropped(), 50u);
  EXPECT_STREQ(recorder->droppedField(), "record_dropped");
  EXPECT_EQ(recorder->dropNotice(50), "TRACKRECORD dropped 50 blocks of audio: the disk is too slow");
}

}  // namespace
}  // namespace zembrix
