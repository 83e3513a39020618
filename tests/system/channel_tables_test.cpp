#include "system/channel_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zembrix {
namespace {

struct FlagRow {
  std::uint16_t flags;
  const char* text;
  FollowClass followClass;
  std::uint16_t callColour;
  std::uint16_t usage;
};

TEST(CallFlagTable, EntriesForEachKindOfCall) {
  using F = FollowClass;
  const FlagRow rows[] = {
      {0, "G ", F::normal, 0, 0x00},          {1, "A ", F::normal, 7, 0x00},
      {2, "E ", F::emergency, 0x3C, 0x01},    {3, "P ", F::normal, 7, 0x00},
      {4, "E ", F::emergency, 0x3C, 0x01},    {5, "E ", F::emergency, 0x3C, 0x01},
      {6, "? ", F::normal, 9, 0x00},          {7, "M ", F::normal, 7, 0x00},
      {8, "g ", F::notFollowed, 2, 0x02},     {10, "e ", F::notFollowed, 2, 0x03},
      {11, "p ", F::notFollowed, 2, 0x02},    {14, "? ", F::notFollowed, 2, 0x00},
      {15, "m ", F::notFollowed, 2, 0x02},    {16, "Gd", F::notFollowed, 2, 0x04},
      {18, "Ed", F::notFollowed, 2, 0x05},    {19, "Pd", F::notFollowed, 2, 0x04},
      {22, "?d", F::notFollowed, 2, 0x00},    {23, "Md", F::notFollowed, 2, 0x04},
      {24, "gd", F::notFollowed, 2, 0x08},    {26, "ed", F::notFollowed, 2, 0x09},
      {30, "?d", F::notFollowed, 2, 0x08},    {31, "Md", F::notFollowed, 2, 0x08},
      {32, "F ", F::normal, 0, 0x10},         {33, "? ", F::notFollowed, 2, 0x00},
      {47, "? ", F::notFollowed, 2, 0x00},    {48, "Fd", F::notFollowed, 2, 0x20},
      {49, "? ", F::notFollowed, 2, 0x00},    {63, "? ", F::notFollowed, 2, 0x00},
      // Beyond the table: an unknown call, never followed.
      {64, "? ", F::notFollowed, 2, 0x00},    {0x4000, "? ", F::notFollowed, 2, 0x00},
  };
  for (const FlagRow& row : rows) {
    SCOPED_TRACE(row.flags);
    const CallFlagEntry& entry = callFlagEntry(row.flags);
    EXPECT_EQ(std::string(entry.text), row.text);
    EXPECT_EQ(entry.followClass, row.followClass);
    EXPECT_EQ(entry.callColour, row.callColour);
    EXPECT_EQ(entry.usage, row.usage);
  }
}

TEST(CallFlagTable, DigitalFormsRepeatThePlainLetters) {
  for (std::uint16_t flags = 0; flags < 16; ++flags) {
    SCOPED_TRACE(flags);
    std::string plain = callFlagEntry(flags).text;
    std::string digital = callFlagEntry(static_cast<std::uint16_t>(flags + 16)).text;
    EXPECT_EQ(plain[1], ' ');
    EXPECT_EQ(digital[1], 'd');
    // The last one keeps its capital letter.
    char expected = flags == 15 ? 'M' : plain[0];
    EXPECT_EQ(digital[0], expected);
    EXPECT_EQ(callFlagEntry(flags).followClass == FollowClass::notFollowed, flags >= 8);
  }
}

}  // namespace
}  // namespace zembrix
