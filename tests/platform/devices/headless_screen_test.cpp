#include "platform/devices/headless_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "doubles/scoped_environment.h"
#include "platform/common/screen_map.h"
#include "platform/pc/text_screen.h"

namespace zembrix {
namespace {

// The lines the screen wrote to a pipe.
class HeadlessScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(opened_, nullptr);
    ::tzset();
    display_.setVideoMode(layout::screenRows);
  }
  void TearDown() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
    zone_.reset();
    ::tzset();
  }
  void write(int row, int column, const std::string& text) {
    display_.setTextPosition(row, column);
    display_.writeText(text);
    display_.present();
  }
  std::string written() {
    ::close(fds_[1]);
    fds_[1] = -1;
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fds_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    return text;
  }

  static int* openPipe(int* fds) { return ::pipe(fds) == 0 ? fds : nullptr; }

  std::unique_ptr<testing::ScopedEnvironment> zone_ = std::make_unique<testing::ScopedEnvironment>(
      std::initializer_list<std::pair<const char*, const char*>>{{"TZ", "UTC"}});
  int fds_[2] = {-1, -1};
  int* opened_ = openPipe(fds_);
  // 2024-05-01 14:03:07 UTC, and most of a second
  HeadlessScreen headless_{[] { return std::int64_t{1714572187} * 1000 + 999; }, fds_[1]};
  TextScreen display_{&headless_};
};

// Each watched row is written when what it tells changes: the bottom row's
// every new text, row 2's site, row 1's state, but not the spinner, the
// sync indicator or the quality figure, which move with every refresh.
TEST_F(HeadlessScreenTest, WritesARowWhenWhatItTellsChanges) {
  write(layout::responseRow, 1, "Saved 0005: 12 Groups, 40 Radios, 3 Patches");
  write(layout::responseRow, 1, "Saved 0005: 12 Groups, 40 Radios, 3 Patches");
  write(layout::systemRow, 1, "SysId: 0005 Type: ________ Title: Riverside");
  write(layout::systemRow, layout::unsavedMarkColumn, "*");
  write(layout::systemRow, layout::dataLostColumn, "Data Lost 2 times!");
  write(layout::statusRow, layout::decoderStateColumn, "Status: Hi-Qual Acc:  99.7%");
  write(layout::statusRow, layout::spinnerColumn, "/@");
  write(layout::statusRow, layout::qualityFigureColumn, " 99.8");
  write(layout::statusRow, layout::qualityLabelColumn, "DX Rcv ");
  write(layout::responseRow, 1, std::string(80, ' '));
  write(layout::responseRow, 1, "Saved 0005: 12 Groups, 40 Radios, 3 Patches");
  EXPECT_EQ(written(),
            "2024-05-01 14:03:07 Saved 0005: 12 Groups, 40 Radios, 3 Patches\n"
            "2024-05-01 14:03:07 SysId: 0005 Type: ________ Title: Riverside\n"
            "2024-05-01 14:03:07 Status: Hi-Qual Acc:  99.7%\n"
            "2024-05-01 14:03:07 /@Status: DX Rcv  Acc:  99.8%\n"
            "2024-05-01 14:03:07 Saved 0005: 12 Groups, 40 Radios, 3 Patches\n");
}

// Fields placed in their columns read as one line; a row that starts blank does not start the line blank.
TEST_F(HeadlessScreenTest, ALineShortensTheGapsBetweenFields) {
  write(layout::statusRow, layout::scannerLabelColumn, "Scanner:        None");
  EXPECT_EQ(written(), "2024-05-01 14:03:07 Scanner:  None\n");
}

}  // namespace
}  // namespace zembrix
