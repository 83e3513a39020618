// Which rows of the 43x80 screen belong to whom. The screen never scrolls as a
// whole: every owner writes at these fixed rows.
#pragma once

namespace zembrix::layout {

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

// Row 1: the spinner, then the sync indicator.
inline constexpr int spinnerColumn = 51;
inline constexpr int syncIndicatorColumn = 52;

// Row 2's fields: system ID, the unsaved mark after it, bank codes, title.
inline constexpr int systemIdColumn = 8;
inline constexpr int unsavedMarkColumn = 12;
inline constexpr int bankCodesColumn = 19;
inline constexpr int systemTitleColumn = 35;
inline constexpr int systemTitleWidth = 45;

// A new system's detail log, before the channel table places it.
inline constexpr int initialLogRows = 6;
inline constexpr int initialLogFirstRow = 35;

inline constexpr int screenColumns = 80;
// Rules are one column short of the screen width.
inline constexpr int ruleWidth = 79;

inline constexpr const char* detailLogTitle = " Detail Log ";
inline constexpr const char* commandAreaTitle = " Command / Response Area ";

constexpr int channelRow(int index) { return firstChannelRow + index; }

}  // namespace zembrix::layout
