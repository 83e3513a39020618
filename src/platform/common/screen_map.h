// Where everything sits on the 43x80 screen, rows and columns counted from 1.
// The screen never scrolls as a whole: every owner writes at these fixed
// places, and every layer that writes the screen takes them from here.
#pragma once

namespace zembrix::layout {

inline constexpr int screenRows = 43;
// The mode given back at exit.
inline constexpr int exitScreenRows = 25;
inline constexpr int screenColumns = 80;
// Rules, the menu line and the response line are one column short of the
// screen width.
inline constexpr int ruleWidth = 79;

inline constexpr int statusRow = 1;
inline constexpr int systemRow = 2;
inline constexpr int titleRow = 3;
inline constexpr int tableHeaderRow = 4;
inline constexpr int tableUnderlineRow = 5;
inline constexpr int firstChannelRow = 6;
inline constexpr int maxChannels = 28;
// The detail log window ends here whatever the channel count.
inline constexpr int lastLogRow = 40;
inline constexpr int commandRuleRow = 41;
inline constexpr int menuRow = 42;
inline constexpr int responseRow = 43;
// A fatal message is written over the channel table, where it is seen.
inline constexpr int fatalRow = 10;

// Row 1: the decoder's figures, the spinner and the sync indicator.
inline constexpr int descriptionColumn = 1;
// Blanked after the description.
inline constexpr int descriptionTailColumn = 28;
// "EA" in the blanks after the description on an extended-addressing site.
inline constexpr int addressingColumn = 28;
// "C" in the blanks after the description while correction mode is on.
inline constexpr int correctingColumn = 30;
inline constexpr int scannerLabelColumn = 33;
inline constexpr int receiverTypeColumn = 42;
inline constexpr int spinnerColumn = 51;
inline constexpr int syncIndicatorColumn = 52;
inline constexpr int decoderStateColumn = 53;
inline constexpr int qualityLabelColumn = 61;
inline constexpr int slicerPolarityColumn = 65;
inline constexpr int qualityFigureColumn = 74;
// One letter for the message mask in use: the one cell of row 1 nothing else writes.
inline constexpr int maskColumn = 80;

// Row 2's fields: system ID, the unsaved mark after it, bank codes, title,
// and the data-lost warning over the end of the title.
inline constexpr int systemIdColumn = 8;
inline constexpr int unsavedMarkColumn = 12;
inline constexpr int bankCodesColumn = 19;
inline constexpr int systemTitleColumn = 35;
inline constexpr int systemTitleWidth = 45;
inline constexpr int dataLostColumn = 68;

// Row 3 after "   Output   Pr ": what the receiver follows.
inline constexpr int followStatusColumn = 17;

// A channel row: flags, frequency, the receiver's "*" between the frequency
// and the priority, then the call's target, call type and caller.
inline constexpr int channelFlagsColumn = 1;
inline constexpr int channelFrequencyColumn = 4;
inline constexpr int receiverMarkerColumn = 12;
inline constexpr int channelPriorityColumn = 13;

// A new system's detail log, before the channel table places it.
inline constexpr int initialLogRows = 6;
inline constexpr int initialLogFirstRow = 35;

inline constexpr const char* detailLogTitle = " Detail Log ";
inline constexpr const char* commandAreaTitle = " Command / Response Area ";

constexpr int channelRow(int index) { return firstChannelRow + index; }

}  // namespace zembrix::layout
