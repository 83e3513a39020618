// The MQTT output: its settings, and a generated scene published to Debian's
// broker, which is killed and started again while the scene plays.
#include "events/mqtt_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "doubles/audio_scripted_source.h"
#include "doubles/ids_test_files.h"
#include "doubles/mosquitto_broker.h"
#include "doubles/mqtt_subscriber.h"
#include "doubles/scoped_environment.h"
#include "doubles/ui_screen_test.h"
#include "pipeline/audio_decoding.h"
#include "pipeline/config.h"
#include "pipeline/recording_follower.h"
#include "platform/common/notices.h"
#include "synth/audio_synth.h"
#include "synth/frame_synth.h"
#include "synth/scenes.h"

namespace zembrix {
namespace {

using testing::MosquittoBroker;
using testing::MqttMessage;
using testing::MqttSubscriber;

const std::string malformedEnd = "\" should be host or host:port (an IPv6 address in brackets)";

TEST(MqttSettingsTest, TheBrokerIsAHostWithAnOptionalPort) {
  struct Case {
    const char* value;
    const char* host;  // null: refused with `error`
    int port;
    std::string error;
  };
  const Case cases[] = {
      {"broker", "broker", 1883, ""},
      {"broker.example.org:1884", "broker.example.org", 1884, ""},
      {"10.1.2.3:65535", "10.1.2.3", 65535, ""},
      {"[::1]", "::1", 1883, ""},
      {"[fd00::5]:8883", "fd00::5", 8883, ""},
      {"broker:1", "broker", 1, ""},
      {"broker:0", nullptr, 0, "TRACKMQTT: the port of \"broker:0\" should be 1 to 65535"},
      {"broker:65536", nullptr, 0, "TRACKMQTT: the port of \"broker:65536\" should be 1 to 65535"},
      {"broker:99999999999", nullptr, 0, "TRACKMQTT: the port of \"broker:99999999999\" should be 1 to 65535"},
      {"broker:", nullptr, 0, "TRACKMQTT: \"broker:" + malformedEnd},
      {":1883", nullptr, 0, "TRACKMQTT: \":1883" + malformedEnd},
      {"broker:18x3", nullptr, 0, "TRACKMQTT: \"broker:18x3" + malformedEnd},
      {"broker:-1", nullptr, 0, "TRACKMQTT: \"broker:-1" + malformedEnd},
      {"broker:+1883", nullptr, 0, "TRACKMQTT: \"broker:+1883" + malformedEnd},
      {"::1", nullptr, 0, "TRACKMQTT: \"::1" + malformedEnd},
      {"mqtt://broker", nullptr, 0, "TRACKMQTT: \"mqtt://broker" + malformedEnd},
      {"[::1", nullptr, 0, "TRACKMQTT: \"[::1" + malformedEnd},
      {"[::1]1883", nullptr, 0, "TRACKMQTT: \"[::1]1883" + malformedEnd},
      {"[]:1883", nullptr, 0, "TRACKMQTT: \"[]:1883" + malformedEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    NetworkAddress broker{"untouched", 7};
    EXPECT_EQ(parseMqttTarget(c.value, "TRACKMQTT", &broker), c.error);
    const NetworkAddress expected =
        c.host ? NetworkAddress{c.host, static_cast<std::uint16_t>(c.port)} : NetworkAddress{"untouched", 7};
    EXPECT_EQ(broker, expected);
  }
}

TEST(MqttSettingsTest, TheTopicPrefixIsLevelsWithoutWildcards) {
  struct Case {
    const char* prefix;
    const char* error;  // after "TRACKMQTTTOPIC: \"prefix\""; empty: taken
  };
  const Case cases[] = {
      {"zembrix", ""},
      {"radio/county-north", ""},
      {"a/b/c d", ""},
      {"a/+/b", " should hold no MQTT wildcard (+ or #)"},
      {"zembrix/#", " should hold no MQTT wildcard (+ or #)"},
      {"#", " should hold no MQTT wildcard (+ or #)"},
      {"site+5", " should hold no MQTT wildcard (+ or #)"},
      {"", " should have no empty level (levels are joined by /)"},
      {"/zembrix", " should have no empty level (levels are joined by /)"},
      {"zembrix/", " should have no empty level (levels are joined by /)"},
      {"a//b", " should have no empty level (levels are joined by /)"},
      {"$SYS/zembrix", " should not start with $ (the broker's own topics)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    std::string expected = *c.error ? "TRACKMQTTTOPIC: \"" + std::string(c.prefix) + "\"" + c.error : "";
    EXPECT_EQ(topicPrefixError(c.prefix, "TRACKMQTTTOPIC"), expected);
  }
}

TEST(MqttSettingsTest, OpeningRefusesWhatCannotBeUsedNamingTheSetting) {
  struct Case {
    MqttSettings settings;
    MqttSettingNames names;
    std::string errorStart;
  };
  testing::IdsTempDir dir;
  dir.write("ca.crt", "-----BEGIN CERTIFICATE-----\nnot checked further here\n-----END CERTIFICATE-----\n");
  const std::string ca = dir.file("ca.crt");
  const Case cases[] = {
      {{"nowhere.invalid", "zembrix", {}}, {}, "TRACKMQTT: unknown host nowhere.invalid ("},
      {{"broker:0", "zembrix", {}}, {"--mqtt", "--mqtt-topic"}, "--mqtt: the port of \"broker:0\""},
      {{"127.0.0.1", "a/#", {}}, {}, "TRACKMQTTTOPIC: \"a/#\" should hold no MQTT wildcard"},
      {{"127.0.0.1", "a//b", {}}, {"--mqtt", "--mqtt-topic"}, "--mqtt-topic: \"a//b\" should have no empty level"},
      {{"127.0.0.1", "zembrix", {"", "s3cret"}}, {}, "TRACKMQTTPASSWORD: a password needs its TRACKMQTTUSER"},
      {{"127.0.0.1", "zembrix", {}, {"/nonexistent/ca.crt"}}, {}, "TRACKMQTTCAFILE: cannot read \"/nonexistent/ca.crt\": No such file"},
      {{"127.0.0.1", "zembrix", {}, {ca, "/nonexistent/me.crt", ca}}, {}, "TRACKMQTTCERT: cannot read"},
      {{"127.0.0.1", "zembrix", {}, {ca, ca, ca}}, {}, "TRACKMQTTKEY: \"" + ca + "\" holds no PEM private key"},
      {{"127.0.0.1", "zembrix", {}, {"/etc/hostname", "/etc/hostname", ""}}, {}, "TRACKMQTTCERT and TRACKMQTTKEY go together"},
      {{"127.0.0.1", "zembrix", {}, {"", "/etc/hostname", "/etc/hostname"}}, {}, "TRACKMQTTCERT: a client certificate needs TRACKMQTTCAFILE"},
      {{"127.0.0.1", "zembrix", {}, {"/etc/hostname"}}, {}, "TRACKMQTTCAFILE: \"/etc/hostname\" holds no PEM certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.target + " " + c.settings.topicPrefix);
    MqttOutputOpened opened = openMqttOutput(c.settings, c.names);
    EXPECT_FALSE(opened.output);
    EXPECT_EQ(opened.error.substr(0, c.errorStart.size()), c.errorStart) << opened.error;
    EXPECT_EQ(opened.error.find("s3cret"), std::string::npos) << "the password is never shown";
  }
}

TEST(MqttSettingsTest, TheTrackerReadsTheBrokerItsTopicAndItsLogin) {
  testing::ScopedEnvironment env{{"TRACKMQTT", nullptr},         {"TRACKMQTTTOPIC", nullptr},
                                 {"TRACKMQTTUSER", nullptr},     {"TRACKMQTTPASSWORD", nullptr},
                                 {"TRACKMQTTCAFILE", nullptr},   {"TRACKMQTTCERT", nullptr},
                                 {"TRACKMQTTKEY", nullptr}};
  Configuration defaults = readConfiguration();
  EXPECT_EQ(defaults.mqtt.target, "");
  EXPECT_EQ(defaults.mqtt.topicPrefix, "zembrix");
  env.set("TRACKMQTT", "broker:1884");
  env.set("TRACKMQTTTOPIC", "radio/north");
  env.set("TRACKMQTTUSER", "site7");
  env.set("TRACKMQTTPASSWORD", "s3cret");
  env.set("TRACKMQTTCAFILE", "/etc/ssl/ca.crt");
  env.set("TRACKMQTTCERT", "site7.crt");
  env.set("TRACKMQTTKEY", "site7.key");
  Configuration config = readConfiguration();
  EXPECT_EQ(config.mqtt.target, "broker:1884");
  EXPECT_EQ(config.mqtt.topicPrefix, "radio/north");
  EXPECT_EQ(config.mqtt.login.user, "site7");
  EXPECT_EQ(config.mqtt.login.password, "s3cret");
  EXPECT_EQ(config.mqtt.tls.caFile, "/etc/ssl/ca.crt");
  EXPECT_EQ(config.mqtt.tls.certFile, "site7.crt");
  EXPECT_EQ(config.mqtt.tls.keyFile, "site7.key");
}

// Drops while the broker turns the login down say why, not that it is away.
TEST(MqttRefusalTest, DropsWhileTheLoginIsRefusedSayWhy) {
  if (!MosquittoBroker::available())
    GTEST_SKIP() << MosquittoBroker::program << " is not installed (Debian package mosquitto)";
  MosquittoBroker broker("site7", "s3cret-word");
  ASSERT_TRUE(broker.start()) << broker.log();
  MqttOutputOpened opened = openMqttOutput({broker.address(), "zembrix", {"site7", "wrong-word"}});
  ASSERT_TRUE(opened.output) << opened.error;
  EXPECT_FALSE(opened.output->publisher().waitForAnswer(20000));
  const TrackerEvent event{EventKind::callStart, {}};
  const std::string line = "{}";
  opened.output->deliver(StampedEvent{event, 0, 5, line});
  EXPECT_EQ(opened.output->dropped(), 1u);
  EXPECT_EQ(opened.output->dropNotice(1),
            "TRACKMQTT dropped 1 events: the broker refused us (Connection Refused: not authorised.)");
}

constexpr std::uint32_t startTime = 1700000000;
constexpr const char* topicPrefix = "radio/north";
constexpr int waitLimitMs = 20000;

struct PublishedLine {
  std::string topic;
  std::string line;
  bool away = false;  // the publisher had no broker when it came
};

// An output that keeps every line the fan-out makes, and the topic it belongs under.
class LineKeeper : public EventOutput {
 public:
  void deliver(const StampedEvent& event) override {
    lines.push_back({std::string(topicPrefix) + "/" + std::to_string(event.systemId) + "/" +
                         eventKindName(event.event.kind),
                     event.line});
  }
  std::uint64_t dropped() const override { return 0; }
  // Never dropping, it adds nothing to the decoder-state event.
  const char* droppedField() const override { return eventsDroppedField; }
  std::string dropNotice(std::uint64_t) const override { return ""; }

  std::vector<PublishedLine> lines;
};

// Ahead of the MQTT output in the fan-out: kills the broker at one event and
// starts it again at a later one, each time waiting until the publisher has
// seen it; it notes which lines found the publisher away.
class BrokerOutage : public LineKeeper {
 public:
  BrokerOutage(MosquittoBroker& broker, MqttSubscriber& reader, std::size_t killAt, std::size_t restartAt)
      : broker_(broker), reader_(reader), killAt_(killAt), restartAt_(restartAt) {}

  void deliver(const StampedEvent& event) override {
    if (lines.size() == killAt_) kill();
    if (lines.size() == restartAt_) restart();
    LineKeeper::deliver(event);
    lines.back().away = !publisher->connected();
    if (!lines.back().away) ++sent_;
  }

  MqttPublisher* publisher = nullptr;

 private:
  void kill() {
    // What was sent before is in the reader's hands, so the broker takes nothing with it.
    EXPECT_TRUE(reader_.waitForCount(sent_));
    broker_.kill();
    EXPECT_TRUE(publisher->waitForConnected(false, waitLimitMs));
  }
  void restart() {
    EXPECT_TRUE(broker_.start()) << broker_.log();
    EXPECT_TRUE(reader_.waitUntilSubscribed());
    EXPECT_TRUE(publisher->waitForConnected(true, waitLimitMs));
  }

  MosquittoBroker& broker_;
  MqttSubscriber& reader_;
  std::size_t killAt_;
  std::size_t restartAt_;
  std::size_t sent_ = 0;
};

class MqttSceneTest : public testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (!MosquittoBroker::available())
      GTEST_SKIP() << MosquittoBroker::program << " is not installed (Debian package mosquitto)";
  }
  void TearDown() override {
    takeNotices();
    ScreenTest::TearDown();
  }

  // The demo scene through the decode session and a recording's follower into
  // a fan-out of these outputs; returns the good messages that reached the
  // system. atEnd sees the fan-out once the scene is over.
  std::uint32_t play(std::vector<std::unique_ptr<EventOutput>> outputs,
                     const std::function<void(EventFanOut&)>& atEnd = {}) {
    testing::IdsTempDir dir;
    std::vector<SynthFrame> frames = framesForSeconds(findScene("demo")->frames, 30, 9600);
    appendClosingFrames(frames);
    AudioSynthOptions audio;
    audio.snrDb = 20;
    auto source = std::make_unique<testing::ScriptedAudioSource>(
        synthAudio(synthFrameBits(frames, SiteKind::standard), audio), audio.sampleRateHz);
    RecordingFollower recording(dir.folder(), MaskMode::automatic, startTime);
    EventFanOut events([&recording] { return recording.nowMs(); },
                       [&recording] { return recording.dispatcher().currentSiteId().value_or(0); });
    for (auto& output : outputs) events.add(std::move(output));
    recording.sendEventsTo(&events, [&events](DecoderStateFigures& figures) { events.addDropsTo(figures); });
    AudioDecodeSession session(std::move(source), AudioDecodeOptions{"", 9600, 48000, false, MaskMode::automatic},
                               [&recording](const TimedMessage& timed) { recording.accept(timed); });
    EXPECT_EQ(session.error(), "");
    session.run();
    recording.finish();
    if (atEnd) atEnd(events);
    events.close();
    return session.goodMessages();
  }
};


bool isDecoderState(const PublishedLine& published) { return published.topic.ends_with("/decoder_state"); }

TEST_F(MqttSceneTest, TheSceneArrivesUnderItsTopicsAndWhatCameWhileTheBrokerWasAwayIsDroppedAndCounted) {
  // The scene with no broker at all: what the fan-out makes of it.
  std::vector<PublishedLine> reference;
  std::vector<std::unique_ptr<EventOutput>> referenceOutputs;
  auto keeper = std::make_unique<LineKeeper>();
  LineKeeper* kept = keeper.get();
  referenceOutputs.push_back(std::move(keeper));
  const std::uint32_t referenceGood =
      play(std::move(referenceOutputs), [&reference, kept](EventFanOut&) { reference = kept->lines; });
  ASSERT_GT(reference.size(), 30u);

  MosquittoBroker broker;
  ASSERT_TRUE(broker.start()) << broker.log();
  MqttSubscriber reader(broker.port(), std::string(topicPrefix) + "/#");
  ASSERT_TRUE(reader.waitUntilSubscribed());
  MqttOutputOpened opened = openMqttOutput({broker.address(), topicPrefix, {}});
  ASSERT_TRUE(opened.output) << opened.error;
  MqttPublisher& publisher = opened.output->publisher();
  ASSERT_TRUE(publisher.waitForConnected(true, waitLimitMs));
  auto outage = std::make_unique<BrokerOutage>(broker, reader, reference.size() / 3, 2 * reference.size() / 3);
  outage->publisher = &publisher;
  BrokerOutage* seen = outage.get();
  std::vector<std::unique_ptr<EventOutput>> outputs;
  outputs.push_back(std::move(outage));
  outputs.push_back(std::move(opened.output));
  std::vector<PublishedLine> all;
  std::vector<std::string> dropNotices, stateNotices;
  std::uint64_t dropped = 0;
  const std::uint32_t good = play(std::move(outputs), [&](EventFanOut& events) {
    EXPECT_TRUE(publisher.waitUntilSent(waitLimitMs));
    all = seen->lines;
    dropped = publisher.dropped();
    dropNotices = events.newDropNotices();
    stateNotices = events.takeOutputNotices();
  });

  EXPECT_EQ(good, referenceGood) << "decoding goes on while the broker is away";
  ASSERT_EQ(all.size(), reference.size());
  std::vector<PublishedLine> sent;
  std::uint64_t away = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(all[i].topic, reference[i].topic);
    std::string expected = reference[i].line;
    // The decoder state tells the drops made up to it.
    if (isDecoderState(all[i])) expected.insert(expected.size() - 1, ",\"mqtt_dropped\":" + std::to_string(away));
    EXPECT_EQ(all[i].line, expected);
    if (all[i].away) ++away;
    if (!all[i].away) sent.push_back(all[i]);
  }
  EXPECT_GT(away, 0u);
  EXPECT_FALSE(all.back().away) << "the events after the restart are sent again";
  EXPECT_EQ(dropped, away) << "every event that found the broker away, and only those";
  auto lastState = std::find_if(all.rbegin(), all.rend(), isDecoderState);
  ASSERT_NE(lastState, all.rend());
  EXPECT_NE(lastState->line.find(",\"mqtt_dropped\":" + std::to_string(away) + "}"), std::string::npos)
      << "the decoder state after the outage tells it";

  ASSERT_TRUE(reader.waitForCount(sent.size()));
  std::vector<MqttMessage> received = reader.messages();
  ASSERT_EQ(received.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(received[i].topic, sent[i].topic) << i;
    EXPECT_EQ(received[i].payload, sent[i].line) << i;
  }
  EXPECT_TRUE(std::any_of(received.begin(), received.end(),
                          [](const MqttMessage& m) { return m.topic == "radio/north/5/call_start"; }));

  EXPECT_EQ(dropNotices, std::vector<std::string>{"TRACKMQTT dropped " + std::to_string(away) +
                                                  " events: the broker is away or too slow"});
  const std::string where = "TRACKMQTT: the broker at " + broker.address();
  ASSERT_EQ(stateNotices.size(), 2u);
  EXPECT_EQ(stateNotices[0].rfind(where + " is away (", 0), 0u) << stateNotices[0];
  EXPECT_EQ(stateNotices[1], where + " is back");
}

}  // namespace
}  // namespace zembrix
