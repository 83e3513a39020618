#include "system/channel_tables.h"

namespace zembrix {

namespace {

using F = FollowClass;

// Bits 0-2 the call type, 0x08 the lower-case letter, 0x10 digital ('d'), 0x20
// the 'F' call. Colour 0 marks the entries whose call type has no colour of its
// own: the target's colour is shown instead.
constexpr CallFlagEntry callFlagTable[callFlagValues] = {
    {"G ", F::normal, 0, 0x00},  // 0
    {"A ", F::normal, 7, 0x00},  // 1
    {"E ", F::emergency, 0x3C, 0x01},  // 2
    {"P ", F::normal, 7, 0x00},  // 3
    {"E ", F::emergency, 0x3C, 0x01},  // 4
    {"E ", F::emergency, 0x3C, 0x01},  // 5
    {"? ", F::normal, 9, 0x00},  // 6
    {"M ", F::normal, 7, 0x00},  // 7
    {"g ", F::notFollowed, 2, 0x02},  // 8
    {"a ", F::notFollowed, 2, 0x02},  // 9
    {"e ", F::notFollowed, 2, 0x03},  // 10
    {"p ", F::notFollowed, 2, 0x02},  // 11
    {"e ", F::notFollowed, 2, 0x03},  // 12
    {"e ", F::notFollowed, 2, 0x03},  // 13
    {"? ", F::notFollowed, 2, 0x00},  // 14
    {"m ", F::notFollowed, 2, 0x02},  // 15
    {"Gd", F::notFollowed, 2, 0x04},  // 16
    {"Ad", F::notFollowed, 2, 0x04},  // 17
    {"Ed", F::notFollowed, 2, 0x05},  // 18
    {"Pd", F::notFollowed, 2, 0x04},  // 19
    {"Ed", F::notFollowed, 2, 0x05},  // 20
    {"Ed", F::notFollowed, 2, 0x05},  // 21
    {"?d", F::notFollowed, 2, 0x00},  // 22
    {"Md", F::notFollowed, 2, 0x04},  // 23
    {"gd", F::notFollowed, 2, 0x08},  // 24
    {"ad", F::notFollowed, 2, 0x08},  // 25
    {"ed", F::notFollowed, 2, 0x09},  // 26
    {"pd", F::notFollowed, 2, 0x08},  // 27
    {"ed", F::notFollowed, 2, 0x09},  // 28
    {"ed", F::notFollowed, 2, 0x09},  // 29
    {"?d", F::notFollowed, 2, 0x08},  // 30
    {"Md", F::notFollowed, 2, 0x08},  // 31
    {"F ", F::normal, 0, 0x10},  // 32
    {"? ", F::notFollowed, 2, 0x00},  // 33
    {"? ", F::notFollowed, 2, 0x00},  // 34
    {"? ", F::notFollowed, 2, 0x00},  // 35
    {"? ", F::notFollowed, 2, 0x00},  // 36
    {"? ", F::notFollowed, 2, 0x00},  // 37
    {"? ", F::notFollowed, 2, 0x00},  // 38
    {"? ", F::notFollowed, 2, 0x00},  // 39
    {"? ", F::notFollowed, 2, 0x00},  // 40
    {"? ", F::notFollowed, 2, 0x00},  // 41
    {"? ", F::notFollowed, 2, 0x00},  // 42
    {"? ", F::notFollowed, 2, 0x00},  // 43
    {"? ", F::notFollowed, 2, 0x00},  // 44
    {"? ", F::notFollowed, 2, 0x00},  // 45
    {"? ", F::notFollowed, 2, 0x00},  // 46
    {"? ", F::notFollowed, 2, 0x00},  // 47
    {"Fd", F::notFollowed, 2, 0x20},  // 48
    {"? ", F::notFollowed, 2, 0x00},  // 49
    {"? ", F::notFollowed, 2, 0x00},  // 50
    {"? ", F::notFollowed, 2, 0x00},  // 51
    {"? ", F::notFollowed, 2, 0x00},  // 52
    {"? ", F::notFollowed, 2, 0x00},  // 53
    {"? ", F::notFollowed, 2, 0x00},  // 54
    {"? ", F::notFollowed, 2, 0x00},  // 55
    {"? ", F::notFollowed, 2, 0x00},  // 56
    {"? ", F::notFollowed, 2, 0x00},  // 57
    {"? ", F::notFollowed, 2, 0x00},  // 58
    {"? ", F::notFollowed, 2, 0x00},  // 59
    {"? ", F::notFollowed, 2, 0x00},  // 60
    {"? ", F::notFollowed, 2, 0x00},  // 61
    {"? ", F::notFollowed, 2, 0x00},  // 62
    {"? ", F::notFollowed, 2, 0x00},  // 63
};

constexpr CallFlagEntry unknownCall = {"? ", F::notFollowed, 2, 0x00};

}  // namespace

const CallFlagEntry& callFlagEntry(std::uint16_t flags) {
  return flags < callFlagValues ? callFlagTable[flags] : unknownCall;
}

}  // namespace zembrix
