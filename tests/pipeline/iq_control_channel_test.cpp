#include "pipeline/iq_control_channel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace zembrix {
namespace {

namespace fs = std::filesystem;

// The channel a system file marks 'd' is the control channel, when the span holds it.
TEST(IqControlChannelTest, IsTheSystemFilesMarkedChannelInsideTheSpan) {
  struct Case {
    const char* name;
    const char* text;
    double expectedHz;
  };
  const Case cases[] = {
      {"0002Sys.txt", "Site\nOPTIONS=nvdf\n  v851.0125,1,ffff,3\n d 851.3750,8,ffff,0\n", 851'375'000},
      {"0002Sys.txt", "Site\n d 853.0125,8,ffff,0\n d 851.6000,9,ffff,0\n", 851'600'000},
      {"0002Sys.txt", "Site\n d 853.0125,8,ffff,0\n", 0},
      {"0002Sys.txt", "Site\n  v851.3750,8,ffff,0\n", 0},
      {"0002.txt", "Site\n d 851.3750,8,ffff,0\n", 0},
      {"0002Sys.txt", " d 851.3750,8,ffff,0\n", 0},  // the title line is no channel
  };
  const IqSpan span{2'400'000, 851'400'000};
  for (const Case& c : cases) {
    const fs::path dir = fs::temp_directory_path() / ("zembrix-iq-control-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / c.name) << c.text;
    EXPECT_DOUBLE_EQ(controlChannelOfSystemFiles(dir, span), c.expectedHz) << c.name << ": " << c.text;
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace zembrix
