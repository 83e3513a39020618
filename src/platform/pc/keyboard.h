// The keyboard as a PC program sees it: a key is waiting or not; extended keys
// (arrows, Home, End, Insert, Delete) arrive as 0 followed by their scan code.
#pragma once

namespace zembrix {

namespace scanCode {
constexpr int up = 72;
constexpr int down = 80;
constexpr int left = 75;
constexpr int right = 77;
constexpr int home = 71;
constexpr int end = 79;
constexpr int insert = 82;
constexpr int del = 83;
}  // namespace scanCode

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual bool keyWaiting() = 0;
  // Reads one key code without echo; waits when none is waiting.
  virtual int readKey() = 0;
  // A descriptor that becomes readable when a key arrives, or -1.
  virtual int readyDescriptor() const { return -1; }
};

}  // namespace zembrix
