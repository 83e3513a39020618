// The dispatcher: counts every message, tells the message kinds apart by the
// high bits of the word, pairs the kinds sent in two messages and calls the
// current system with their fields. It owns the current system and replaces
// it once a new site has been seen three times in a row.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "decode/control_message.h"
#include "decode/dispatched_system.h"

namespace zembrix {

class Dispatcher {
 public:
  // Makes a confirmed site's system, of the addressing its site messages had;
  // null when it cannot.
  using SystemFactory = std::function<std::unique_ptr<DispatchedSystem>(std::uint16_t siteId, bool extended)>;

  static constexpr int requiredSightings = 3;
  static constexpr int scatMessagesForLabel = 8;

  // The placeholder is current until a site is confirmed; it may be null,
  // then no system is current until then.
  Dispatcher(std::unique_ptr<DispatchedSystem> placeholder, SystemFactory factory);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;
  ~Dispatcher();

  // The placeholder made later than the dispatcher: it becomes the current
  // system when there is none yet.
  void start(std::unique_ptr<DispatchedSystem> placeholder);
  // The reference is not kept after the call.
  void dispatch(const ControlMessage& message);
  void confirmSite(std::uint16_t siteId);

  // The exit path: the current system is destroyed, which saves it unless its
  // saving was disabled. A system being destroyed is no longer current, so a
  // stop during its save cannot reach it again.
  void destroySystem();

  DispatchedSystem* system() const { return system_.get(); }
  // Unset while the placeholder is current.
  std::optional<std::uint16_t> currentSiteId() const { return currentSiteId_; }
  bool currentSiteExtended() const { return currentExtended_; }
  std::uint32_t messageCount() const { return messageCount_; }
  std::uint32_t badMessages() const { return badMessages_; }
  int scatCount() const { return scatCount_; }
  // Good messages not placed: of a kind not known, or of a stretch whose
  // addressing was in doubt.
  std::uint32_t unplacedMessages() const { return unplacedMessages_; }

 private:
  void moveSpinner();
  void dispatchByOpcode(const ControlMessage& message);
  void takeCallerCallHalf(const ControlMessage& message);
  void takeIndividualCallHalf(const ControlMessage& message);
  void takeSiteMessage(std::uint32_t word);
  bool isCurrentSite(std::uint16_t siteId, bool extended = false) const;
  void takeOtherSitesMessage(std::uint16_t siteId, std::uint16_t controlChannel, bool singleChannel);
  void countSingleChannelMessage();
  void countSighting(std::uint16_t siteId, bool extended = false);
  void takeExtendedHalf(const ControlMessage& message);
  void takeExtendedMessage(std::uint32_t first, std::uint32_t second);
  void takeExtendedGroupCall(std::uint32_t first, std::uint32_t second, bool digital);
  void takeExtendedIndividualCall(std::uint32_t first, std::uint32_t second);
  void takeExtendedSite(std::uint32_t first, std::uint32_t second);
  void takeSystemInformation(std::uint32_t second);
  void takeExtendedPatch(std::uint32_t first, std::uint32_t second);
  void takeUnitEnable(std::uint32_t first, std::uint32_t second);
  void takeChannelAssignment(const ControlMessage& message);
  void takePatch(const ControlMessage& message);
  void takeAffiliation(std::uint32_t word);
  bool takesTraffic() const;
  void replaceSystem(std::uint16_t siteId, bool extended = false);
  std::uint16_t groupCallType(std::uint16_t group, bool emergency) const;
  void keepAsFirstHalf(const ControlMessage& message);

  std::unique_ptr<DispatchedSystem> system_;
  SystemFactory factory_;
  std::uint32_t messageCount_ = 0;
  std::uint32_t badMessages_ = 0;
  ControlMessage pendingHalf_;
  bool pendingValid_ = false;
  std::uint16_t siteCandidate_ = 0;
  bool candidateExtended_ = false;
  int siteSightings_ = 0;
  // The control channels named by the sightings of siteCandidate_ while it is
  // not the current site, oldest first.
  std::vector<std::uint16_t> candidateControlChannels_;
  std::optional<std::uint16_t> currentSiteId_;
  bool currentExtended_ = false;
  // The first message of an EA frame, until its second arrives.
  std::uint32_t extendedFirst_ = 0;
  bool extendedFirstValid_ = false;
  // The control channel the EA site named last: its site message names none.
  std::optional<std::uint16_t> extendedControlChannel_;
  std::uint32_t unplacedMessages_ = 0;
  int scatCount_ = 0;
  int spinnerCount_ = 0;
  int spinnerIndex_ = 0;
};

}  // namespace zembrix
