#include "ui/key_codes.h"

#include "platform/pc/keyboard.h"

namespace zembrix::keyCode {

int extendedKey(int scanCode) {
  switch (scanCode) {
    case zembrix::scanCode::home: return home;
    case zembrix::scanCode::up: return up;
    case zembrix::scanCode::left: return left;
    case zembrix::scanCode::right: return right;
    case zembrix::scanCode::end: return end;
    case zembrix::scanCode::down: return down;
    case zembrix::scanCode::insert: return insert;
    case zembrix::scanCode::del: return del;
    default: return -1;
  }
}

}  // namespace zembrix::keyCode
