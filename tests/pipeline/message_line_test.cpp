#include "pipeline/message_line.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace zembrix {
namespace {

// The form the lines had when printf wrote them, which they keep byte for byte.
std::string printfLine(const TimedMessage& timed) {
  const ControlMessage& m = timed.message;
  char line[512];
  std::snprintf(line, sizeof line,
                "{\"t\": %.6f, \"raw\": \"0x%08X\", \"word\": \"0x%08X\", \"channel\": %u, \"group\": %u, "
                "\"errors\": %s}\n",
                timed.seconds, static_cast<unsigned>(m.raw), static_cast<unsigned>(m.word),
                static_cast<unsigned>(m.channel), static_cast<unsigned>(m.group), m.hasErrors ? "true" : "false");
  return line;
}

std::string printfFixed(double value, int decimals) {
  char text[512];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string fixed(double value, int decimals) {
  std::string text = "before ";
  appendFixed(text, value, decimals);
  return text.substr(7);
}

TEST(MessageLineTest, FixedDecimalsRoundAsPrintfDoes) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  const double cases[] = {
      0.0, -0.0, 1.0, 0.0000005, 0.0000015, 0.0000004999, 0.00000050001, 1.2345665, 1.2345675, 2.5e-7,
      0.0078125,   // exactly halfway at the sixth decimal: to the even digit, 0.007812
      0.0234375,   // exactly halfway, to 0.023438
      9.9999995, 9.99999949999, 0.9999999, 59.9999996, 599.999999, 3599.9999995, 86399.9999995, 1e9 + 0.0000005,
      4503599627370495.5, 9007199254740993.0, 1e21, 1.7976931348623157e308, 4.9e-324, -1.2345665, -0.0000004,
      -599.0000005, 4294967295.9999995, 4294967295.999999999, 4294967296.0, -4294967295.0000005, 2.2250738585072014e-308,
      infinity, -infinity};
  for (double value : cases) {
    for (int decimals : {6, 0, 1, 3, 9, 10, 17}) {
      EXPECT_EQ(fixed(value, decimals), printfFixed(value, decimals)) << value << " to " << decimals;
    }
  }
  EXPECT_EQ(fixed(std::nan(""), 6), printfFixed(std::nan(""), 6));
  // Past what the quick way has room for.
  EXPECT_EQ(fixed(1.7976931348623157e308, 100), printfFixed(1.7976931348623157e308, 100));
}

TEST(MessageLineTest, FixedDecimalsMatchPrintfOverRandomTimes) {
  std::mt19937_64 random(22);
  std::uniform_real_distribution<double> exponent(-8, 11);
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int i = 0; i < 200000; ++i) {
    // Times to well past a day, and at the point where a seventh decimal decides.
    double value = std::pow(10.0, exponent(random));
    if (i % 4 == 0) value = std::round(value * 1e6) / 1e6 + 5e-7;
    if (i % 4 == 1) value = std::nextafter(value, 0.0);
    ASSERT_EQ(fixed(value, 6), printfFixed(value, 6)) << value;
    const int decimals = i % 11;
    ASSERT_EQ(fixed(-value, decimals), printfFixed(-value, decimals)) << -value << " to " << decimals;
  }
  for (int i = 0; i < 20000; ++i) {
    // Any bit pattern: huge, tiny, subnormal, negative.
    double value = std::bit_cast<double>(bits(random));
    if (!std::isfinite(value)) continue;
    ASSERT_EQ(fixed(value, 6), printfFixed(value, 6)) << value;
  }
}

TEST(MessageLineTest, LineIsTheFormPrintfWrote) {
  ControlMessage site;
  site.raw = 0x0ABCDEF1;
  site.word = 0x0ABCDEF1;
  site.channel = 31;
  site.group = 2047;
  ControlMessage zero;
  zero.hasErrors = true;
  ControlMessage widest;
  widest.raw = 0xFFFFFFFF;
  widest.word = 0x80000001;
  widest.channel = 65535;
  widest.group = 65535;
  const TimedMessage cases[] = {
      {0.0, zero}, {0.0078125, site}, {1.2345665, widest}, {599.9999996, site}, {86400.0000005, zero},
      {4294967295.9999995, site}, {4294967296.0, site}, {1e12 + 0.25, widest}, {-0.0000004, zero},
  };
  std::string lines = "kept ";
  std::string expected = "kept ";
  for (const TimedMessage& timed : cases) {
    appendMessageLine(lines, timed);
    expected += printfLine(timed);
    EXPECT_EQ(lines, expected) << timed.seconds;
  }
  std::string one;
  appendMessageLine(one, {1.5, site});
  EXPECT_EQ(one,
            "{\"t\": 1.500000, \"raw\": \"0x0ABCDEF1\", \"word\": \"0x0ABCDEF1\", \"channel\": 31, \"group\": 2047, "
            "\"errors\": false}\n");
}

}  // namespace
}  // namespace zembrix
