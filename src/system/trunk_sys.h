// The followed system (site): its channel table and system file, its radio,
// group and patch lists, message texts, detail log and page log, and the
// handlers that turn control-channel messages into changes of that model.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "decode/dispatched_system.h"
#include "display/scrlog.h"
#include "events/tracker_event.h"
#include "ids/desig_list.h"
#include "ids/msg_list.h"
#include "system/call_following.h"
#include "system/channel_host.h"
#include "system/freq_list.h"
#include "system/page_log.h"
#include "system/patches.h"

namespace zembrix {

class Scanner;

// The program's two clocks, kept by the main loop (`now`, seconds since 1970)
// and the dispatcher (`messageCount`, good messages so far).
struct SystemClocks {
  std::function<std::uint32_t()> now;
  std::function<std::uint32_t()> messageCount;
};

// The last affiliation processed. It outlives the system objects, so a repeat
// heard just after a change of site is still ignored.
struct AffiliationMemory {
  RadioId radio = 0;
  std::uint16_t group = 0;
  std::uint32_t time = 0;
};

// The product title's decoder label: "E48" at 4800 bit/s, else "E".
const char* decoderLabelFor(int bitRate);

class TrunkSys : public DispatchedSystem, public ChannelHost {
 public:
  static constexpr int sightingCounters = 1024;
  static constexpr int bankCount = 8;

  // The files are looked for in `folder` ("" = the working directory).
  // optionsApplied is told when the system file's options have set the toggles.
  // An extended-addressing site's radios have 20-bit IDs.
  TrunkSys(std::uint16_t systemId, Scanner* scanner, const char* decoderLabel, SystemClocks clocks,
           AffiliationMemory& lastAffiliation, const std::string& folder = "",
           std::function<void()> optionsApplied = {}, bool extendedAddressing = false);
  ~TrunkSys() override;
  TrunkSys(const TrunkSys&) = delete;
  TrunkSys& operator=(const TrunkSys&) = delete;

  void save();
  void disableSave() override;
  // typeLabel, the SCAT suffix, " NetWkd".
  std::string description() const;
  void periodicUpdate() override;
  void resetSightings();
  // The main loop's refresh, every few seconds: sightings cleared, expired
  // patches dropped, the bank codes shown.
  void refreshBetweenUpdates();

  // The record of a channel number; a number not in the table is learned
  // after three sightings, until then there is none.
  frequencyAssignment* channelFor(std::uint16_t channelNumber);
  frequencyAssignment* learnChannel(std::uint16_t channelNumber, int sightingsNeeded);
  void noteControlChannel(std::uint16_t channelNumber) override;

  // Calls and events. A channel number not in the table only counts as a sighting.
  void groupCallUpdate(std::uint16_t channel, std::uint16_t group, std::uint16_t flags) override;
  void groupCall(std::uint16_t channel, std::uint16_t group, RadioId caller, std::uint16_t flags) override;
  void individualCallUpdate(std::uint16_t channel, RadioId radio, bool digital, bool fFlag, bool lowerCase) override;
  void individualCall(std::uint16_t channel, RadioId first, RadioId second, bool digital, bool fFlag,
                      bool lowerCase) override;
  void noteAffiliation(RadioId radio, std::uint16_t group) override;
  void noteUnitEnable(RadioId radio, std::uint8_t code) override;
  void notePatch(std::uint16_t patchId, std::uint16_t group, char bankCode) override;
  bool isPatch(std::uint16_t group) override { return findPatch(group, 1) != nullptr; }
  bool patchesPresent() const override { return patchTracker_->patchesPresent; }
  void expirePatches() { patchTracker_->expirePatches(); }
  // Where affiliations and patch changes go as events; null: nowhere.
  void setEventSink(EventSink* sink) { events_ = sink; }
  // Following and hold; null without a receiver.
  CallFollower* follower() { return follower_.get(); }

  void markConfirmedSite() override;
  void markSingleChannelSite() override { scatSuffix = "/SCAT"; }
  void markNetworked() override { networked = 1; }

  // The group of an ID after its bank's masking; code, when not 0, changes a
  // fleet-mapped bank's letter first.
  designation* findGroup(std::uint16_t id, char code);
  designation* findRadio(RadioId id);
  patchedGroups* findPatch(std::uint16_t id, int onlyFind);
  // To the page log and/or the detail log, as the letter's disposition says.
  void logEvent(std::string_view text, char letter);
  // "Nov 14 22:13:20 ": month, day, time of `now` in local time.
  const std::string& timeText();

  std::span<frequencyAssignment> channelTable() override;
  ToneFields toneFields() override { return {toneStartTime, toneStartCount, toneLength}; }
  std::uint8_t scanThreshold() const override;
  bool seekNew() const override;
  std::uint32_t messageCount() const override { return clocks_.messageCount(); }
  std::uint32_t now() const override { return clocks_.now(); }

  GroupDesigList& groups() { return *groups_; }
  DesigList& radios() { return *radios_; }
  PatchDesigList& patches() { return *patches_; }
  const msgList& messages() const { return *messages_; }
  scrlog& eventLog() { return *eventLog_; }
  const FreqList& channelList() const { return *channelList_; }
  const std::string& systemTitle() const { return systemTitle_; }

  std::uint32_t toneStartTime = 0;
  std::uint32_t toneStartCount = 0;
  std::uint32_t toneLength = 0;
  const std::uint16_t systemId;
  const bool extendedAddressing;
  std::int32_t followActiveOnly = 0;
  char bankCodes[bankCount + 1] = "????????";
  char bankUsedFlags[bankCount + 1] = "nnnnnnnn";
  std::int32_t secondNumbersPresent = 0;
  Scanner* const scanner;
  std::array<std::uint16_t, sightingCounters> sightings{};
  std::int32_t channelCount = 0;
  std::int32_t saveOnExit = 1;
  std::int32_t networked = 0;
  char plan = FreqList::noPlan;
  const char* typeLabel = "unknown";
  const char* scatSuffix = nullptr;

 private:
  frequencyAssignment& insertChannelKeepingTheReceiver(std::uint16_t channelNumber);
  CallFollower::Links followerLinks();
  void drawFixedRows(const char* decoderLabel) const;
  void showImportCounts() const;
  // "3 Groups, 2 Radios, 0 Patches"
  std::string savedCountsText() const;
  void loadChannelTable();
  void buildTuneCommands();
  void buildTuneCommand(frequencyAssignment& record);
  void drawTitle() const;
  void setUpBanksTellingOfAMissingPlan();
  void heard(designation& d) const { d.lastNoted = now(); }
  // The group of a call, or its patch when the call type says patch and one is known.
  designation* callTarget(std::uint16_t group, std::uint16_t flags);
  bool logsAffiliation(const designation& radio, const designation* group) const;
  std::string affiliationLine(const designation& radio, const designation* group) const;

  SystemClocks clocks_;
  std::function<void()> optionsApplied_;
  AffiliationMemory* lastAffiliation_;
  std::uint32_t timeTextSecond_ = 0;
  std::string timeText_;
  char systemIdText_[5];
  std::string channelFileName_, radioFileName_, groupFileName_, patchFileName_, messageFileName_, pageLogName_;
  std::unique_ptr<PatchDesigList> patches_;
  std::unique_ptr<GroupDesigList> groups_;
  std::unique_ptr<DesigList> radios_;
  std::unique_ptr<msgList> messages_;
  std::unique_ptr<scrlog> eventLog_;
  std::unique_ptr<FreqList> channelList_;
  std::string systemTitle_;
  std::unique_ptr<PageLog> pageLog_;
  std::unique_ptr<PatchTracker> patchTracker_;
  std::unique_ptr<CallFollower> follower_;
  // Set while a save runs; a save that ended through fatal leaves it set, so
  // the exit path does not start the same failing save again.
  bool saveUnderWay_ = false;
  EventSink* events_ = nullptr;
};

}  // namespace zembrix
