// How the slicer pin's level carries the bits: the one rule that both the
// software slicer (driving the pin) and the decoder (reading it) follow.
#pragma once

namespace zembrix {

// The bit of the interval that a change of the pin ends, from the level the
// pin changed to (as an edge sample stores it). At 9600 bit/s the pin is clear
// during 1 bits, at 4800 bit/s set; an inverting slicer turns both round.
constexpr bool bitFromPinLevel(bool levelAfterChange, int bitRate, bool inverted) {
  return (levelAfterChange != inverted) != (bitRate == 4800);
}

// The pin's level while a bit lasts: the opposite of the level that the
// change ending the bit goes to.
constexpr bool pinLevelDuring(bool bit, int bitRate, bool inverted) {
  const bool levelAfterChange = bitFromPinLevel(true, bitRate, inverted) == bit;
  return !levelAfterChange;
}

}  // namespace zembrix
