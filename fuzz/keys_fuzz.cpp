// The key stream into the menus and the ID form, on a system a built-in scene
// has filled: any keys (a 0 followed by a scan code for an extended key) are
// taken, or end the program as the quit keys do, and the system's invariants
// hold after every key.
#include "doubles/fake_keyboard.h"
#include "fuzzed_system.h"
#include "ui/keyboard_menus.h"

namespace {
constexpr int quitCode = 0;
}

// The first byte picks the scene played first (or none); the rest are the keys.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zembrix;
  using namespace zembrix::fuzzing;
  if (size == 0) return 0;
  const SynthScene* scene = startFuzzedSite(data[0]);
  testing::FakeKeyboard keyboard;
  keyboard.keys.assign(data + 1, data + size);
  survivesOrStopsCleanly(
      [&] {
        RecordingFollower follower(siteFolder(), MaskMode::none, startTime);
        playChosenScene(follower, scene);
        KeyboardMenus menus(MenuLinks{keyboard, [&] { return follower.system(); }, nullptr});
        menus.showHelpBar(true);
        while (keyboard.keyWaiting()) {
          menus.pollKeyboard(keyboard.readKey());
          if (TrunkSys* system = follower.system()) checkSystem(*system);
        }
        follower.finish();
      },
      quitCode);
  return 0;
}
