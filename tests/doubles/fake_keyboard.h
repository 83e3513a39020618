#pragma once

#include <deque>

#include "platform/pc/keyboard.h"

namespace zembrix::testing {

class FakeKeyboard : public Keyboard {
 public:
  bool keyWaiting() override { return !keys.empty(); }
  int readKey() override {
    if (keys.empty()) return -1;
    int key = keys.front();
    keys.pop_front();
    return key;
  }
  std::deque<int> keys;
};

}  // namespace zembrix::testing
