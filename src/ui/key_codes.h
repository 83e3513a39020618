// The codes the menus receive: ordinary keys as their character codes, the
// eight extended keys the menus use as one code each.
#pragma once

namespace zembrix::keyCode {

inline constexpr int backspace = 8;
inline constexpr int tab = 9;
inline constexpr int lineFeed = 10;
inline constexpr int enter = 13;
inline constexpr int escape = 27;
inline constexpr int up = 512;
inline constexpr int down = 513;
inline constexpr int left = 514;
inline constexpr int right = 516;
inline constexpr int insert = 517;
inline constexpr int del = 518;
inline constexpr int home = 519;
inline constexpr int end = 520;

// The key that follows a 0 on the keyboard; -1 for one the menus drop.
int extendedKey(int scanCode);

}  // namespace zembrix::keyCode
