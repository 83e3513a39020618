// The followed site changes from 5 to 6 and back while the program runs: each
// site's files, backups and screen rows hold that site's channels only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "decode/dispatch_words.h"
#include "doubles/ids_test_files.h"
#include "doubles/ui_screen_test.h"
#include "pipeline/recording_follower.h"
#include "platform/common/notices.h"

namespace zembrix {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using Lines = std::vector<std::string>;

constexpr std::uint32_t startTime = 1'700'000'000;
// Site 5's control channel is 1; it carries calls on 3 and 12.
const std::string siteFiveFile = "Site Five\nPLAN=8\n d 851.0125,1,ffff,0\n  v851.5125,3,ffff,0\n  v852.0125,c,ffff,0\n";

// The channel lines of a system file (the lines with a comma), in file order,
// without their last field, which counts the calls heard.
Lines channelLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(',') != std::string::npos) lines.push_back(line.substr(0, line.rfind(',')));
  return lines;
}

struct SiteSixCase {
  const char* name;
  std::uint32_t controlChannel;
};

void PrintTo(const SiteSixCase& c, std::ostream* out) { *out << c.name; }

class SiteChangeTest : public testing::ScreenTest, public ::testing::WithParamInterface<SiteSixCase> {
 protected:
  std::string siteSixFile() const {
    return "Site Six\nPLAN=8\n  v853.5125,4,ffff,0\n d 853.0125," +
           (std::ostringstream() << std::hex << GetParam().controlChannel).str() + ",ffff,0\n";
  }

  // Each site message is followed by a call of that site, as a site's own
  // control channel carries them.
  void sendSiteMessages(RecordingFollower& follower, std::uint32_t site, std::uint32_t controlChannel) {
    const std::uint32_t callChannel = site == 5 ? 3 : 4;
    const std::uint32_t group = site == 5 ? 100 : 200;
    for (int sighting = 0; sighting < 4; ++sighting) {
      seconds_ += 0.03;
      follower.accept({seconds_, testing::messageOf({testing::siteMessage(site, controlChannel)})});
      follower.accept({seconds_, testing::messageOf({testing::groupAssignment(callChannel, group)})});
    }
  }

  testing::IdsTempDir dir;
  double seconds_ = 0;
};

TEST_P(SiteChangeTest, EachSiteKeepsItsOwnChannels) {
  dir.write("0005Sys.txt", siteFiveFile);
  dir.write("0006Sys.txt", siteSixFile());
  Lines notices;
  {
    RecordingFollower follower(dir.folder(), MaskMode::esk, startTime);  // the words are sent as an ESK site does
    sendSiteMessages(follower, 5, 1);
    sendSiteMessages(follower, 6, GetParam().controlChannel);
    ASSERT_EQ(follower.summary()->systemId, 6);
    EXPECT_EQ(follower.summary()->controlChannel, GetParam().controlChannel);
    sendSiteMessages(follower, 5, 1);
    ASSERT_EQ(follower.summary()->systemId, 5);
    EXPECT_EQ(follower.summary()->controlChannel, 1);
    EXPECT_EQ(screen().rowText(6).substr(0, 11), " d 851.0125");
    EXPECT_EQ(screen().rowText(7).substr(0, 11), "  v851.5125");
    EXPECT_EQ(screen().rowText(8).substr(0, 11), "  v852.0125");
    EXPECT_THAT(screen().rowText(9), Not(HasSubstr("0x0"))) << "no channel of site 6";
    notices = takeNotices();
    follower.finish();
  }
  const std::string savedFive = dir.read("0005Sys.txt");
  EXPECT_THAT(savedFive, HasSubstr("DESCR=E-GE\n")) << "saved by the program";
  EXPECT_EQ(channelLines(savedFive), channelLines(siteFiveFile));
  EXPECT_EQ(channelLines(dir.read("0006Sys.txt")), channelLines(siteSixFile()));
  EXPECT_THAT(dir.read("0005Grp.txt"), Not(HasSubstr("00c8,"))) << "site 6's group";
  EXPECT_THAT(dir.read("0005Grp.txt"), HasSubstr("0064,"));
  EXPECT_THAT(dir.read("0006Grp.txt"), Not(HasSubstr("0064,"))) << "site 5's group";
  EXPECT_THAT(dir.read("0006Grp.txt"), HasSubstr("00c8,"));
  EXPECT_EQ(dir.read("0005Sys.bak"), siteFiveFile) << "saved twice, the backup is still the operator's file";
  EXPECT_EQ(dir.read("0006Sys.bak"), siteSixFile());

  EXPECT_THAT(notices, Contains("Saved 0005: 1 Groups, 0 Radios, 0 Patches"));
  EXPECT_THAT(notices, Contains("Saved 0006: 1 Groups, 0 Radios, 0 Patches"));
  for (const std::string& notice : notices) EXPECT_THAT(notice, Not(HasSubstr("cannot be tuned")));
  for (const char* name : {"1234Sys.txt", "1234Grp.txt", "0005Page.txt", "0006Page.txt", "1234Page.txt"})
    EXPECT_FALSE(dir.exists(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Sites, SiteChangeTest,
                         ::testing::Values(SiteSixCase{"ControlChannelIsACallChannelOfTheOther", 12},
                                           SiteSixCase{"ControlChannelUnknownToTheOther", 9}),
                         [](const ::testing::TestParamInfo<SiteSixCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zembrix
