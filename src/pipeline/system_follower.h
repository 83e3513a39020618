// The followed system behind the decoder, as the tracker and a decoded
// recording both have it: messages pass the mask hold-back to the dispatcher,
// whose systems are made here (the start-up placeholder first), and a watcher
// tells the events of the confirmed sites' systems.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "decode/addressing.h"
#include "decode/dispatcher.h"
#include "decode/mask_hold_back.h"
#include "events/tracker_event.h"
#include "system/system_events.h"
#include "system/trunk_sys.h"

namespace zembrix {

class Scanner;

class SystemFollower {
 public:
  static constexpr std::uint16_t placeholderSystemId = 0x1234;

  struct Links {
    std::function<Scanner*()> receiver;  // asked when a system is made
    std::string folder;                  // of the systems' files; "" the working directory
    std::function<std::uint32_t()> now;  // seconds since 1970
    std::function<std::int64_t()> nowMs;
    // Told once a new site's system is the current one; may be empty.
    std::function<void()> systemReplaced = {};
    // Told when a system file's options have set the toggles; may be empty.
    std::function<void()> optionsApplied = {};
  };

  SystemFollower(MaskMode maskMode, Links links, AddressingMode addressing = AddressingMode::automatic);
  SystemFollower(const SystemFollower&) = delete;
  SystemFollower& operator=(const SystemFollower&) = delete;

  // The placeholder becomes the current system, when there is none yet.
  void startPlaceholder();
  // From here on the confirmed sites' events go to sink (null: none).
  void sendEventsTo(EventSink* sink);

  void accept(const ControlMessage& message) { holdBack_.accept(message); }
  // The input ended: the messages held back go on, and the calls still open end.
  void flush();
  // The current system goes, which saves its files unless its saving was
  // disabled; the calls still open end first.
  void destroySystem();
  // The main loop's refresh of the current system, every few seconds.
  void refreshSystem();
  // What the decoder-state event tells of the messages and the mask.
  DecoderStateFigures decoderState() const;

  // Every system the dispatcher holds was made here.
  TrunkSys* system() const { return static_cast<TrunkSys*>(dispatcher_.system()); }
  const Dispatcher& dispatcher() const { return dispatcher_; }
  const MaskHoldBack& holdBack() const { return holdBack_; }
  const AddressingHoldBack& addressing() const { return addressing_; }

 private:
  std::unique_ptr<DispatchedSystem> makeSystem(std::uint16_t systemId, bool extended = false);
  std::unique_ptr<DispatchedSystem> makeSiteSystem(std::uint16_t systemId, bool extended);
  void dispatch(const ControlMessage& message);

  Links links_;
  EventSink* events_ = nullptr;
  std::unique_ptr<SystemEventWatcher> watcher_;
  // Program-wide, so a repeat heard just after a change of site is still ignored.
  AffiliationMemory lastAffiliation_;
  Dispatcher dispatcher_;
  // Masked messages go on to the addressing, and from there to the dispatcher.
  AddressingHoldBack addressing_;
  MaskHoldBack holdBack_;
  // A site's system was made during the message being dispatched.
  bool siteSystemMade_ = false;
};

}  // namespace zembrix
