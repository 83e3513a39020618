#include "system/trunk_sys.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "display/rules.h"
#include "display/screen_text.h"
#include "platform/common/formatted.h"
#include "platform/common/notices.h"
#include "platform/common/screen_map.h"
#include "platform/common/settings.h"
#include "platform/pc/fatal.h"
#include "scanner/scanner.h"
#include "scanner/tune_commands.h"
#include "system/channel_tones.h"
#include "system/disposition_table.h"

namespace zembrix {
namespace {

constexpr const char* productName = "Zembrix v3.9.0";
constexpr const char* emptySystemRow = "SysId: ____ Type: ________ Title:";
constexpr int systemRowWidth = 78;
constexpr int clearedSystemRowWidth = 73;
constexpr int clearedTitleWidth = 31;
constexpr int titleColumnWidth = 25;
constexpr int productTitleWidth = 65;
constexpr std::uint32_t toneHoldSeconds = 5;

std::uint8_t quietColour() { return static_cast<std::uint8_t>(settings().quietColour); }
std::uint8_t normalColour() { return static_cast<std::uint8_t>(settings().normalColour); }

// The Scrl option: "nrm" puts the newest detail log line at the bottom.
bool newestLogLineAtBottom() { return dispositionTable().disposition('s') == 'n'; }


std::string inFolder(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

template <class T, class... More>
std::unique_ptr<T> newList(const std::string& fileName, More... more) {
  std::unique_ptr<T> list(new (std::nothrow) T(fileName, more...));
  if (!list) fatal("cannot alloc list objects.");
  return list;
}

// The frequency a control channel's text starts with picks the band plan.
char planOfFrequency(char firstDigit) { return firstDigit == '8' || firstDigit == '9' ? firstDigit : '0'; }

}  // namespace

TrunkSys::TrunkSys(std::uint16_t id, Scanner* receiver, const char* decoderLabel, SystemClocks clocks,
                   AffiliationMemory& lastAffiliation, const std::string& folder, std::function<void()> optionsApplied,
                   bool extended)
    : systemId(id),
      extendedAddressing(extended),
      scanner(receiver),
      clocks_(std::move(clocks)),
      optionsApplied_(std::move(optionsApplied)),
      lastAffiliation_(&lastAffiliation) {
  std::snprintf(systemIdText_, sizeof systemIdText_, "%.4hx", systemId);
  drawFixedRows(decoderLabel);

  auto name = [&](const char* suffix) { return inFolder(folder, systemIdText_ + std::string(suffix)); };
  channelFileName_ = name("Sys.txt");
  radioFileName_ = name("Ids.txt");
  groupFileName_ = name("Grp.txt");
  patchFileName_ = name("Ptch.txt");
  messageFileName_ = name("msg.txt");
  pageLogName_ = name("Page.txt");

  patches_ = newList<PatchDesigList>(patchFileName_);
  groups_ = newList<GroupDesigList>(groupFileName_);
  radios_ = newList<DesigList>(radioFileName_, extendedAddressing);
  messages_ = std::make_unique<msgList>(messageFileName_);
  patchTracker_ = std::make_unique<PatchTracker>(PatchTracker::Links{
      *patches_, bankCodes, [this](std::uint16_t group, char code) { return findGroup(group, code); },
      [this] { return now(); }, [this](const std::string& text, char letter) { logEvent(text, letter); },
      [this] { return events_; }});
  showImportCounts();

  eventLog_.reset(new (std::nothrow) scrlog(layout::initialLogRows, layout::initialLogFirstRow, newestLogLineAtBottom));
  if (!eventLog_) fatal("alloc of log window failed");
  loadChannelTable();

  if (scanner) follower_ = std::make_unique<CallFollower>(followerLinks());
  systemTitle_ = channelList_->title();
  setUpBanksTellingOfAMissingPlan();
  pageLog_ = std::make_unique<PageLog>(pageLogName_);
  drawTitle();
  drawTitledRule(layout::commandRuleRow, layout::commandAreaTitle);
  if (scanner) scanner->park();
  setChannelHost(this);
}

TrunkSys::~TrunkSys() {
  if (channelHost() == this) setChannelHost(nullptr);
  // Parked through the follower, so the receiver's marker goes with the call.
  if (follower_)
    follower_->tune(nullptr);
  else if (scanner)
    scanner->tune(nullptr);
  if (saveOnExit && !saveUnderWay_) {
    save();
    // By the time the operator looks, row 43 tells of the next site, so the
    // save is told once more after it, with the site it was.
    postNotice(formatted("Saved %s: %s", systemIdText_, savedCountsText().c_str()));
  }
  // The follower and the patches point into the lists.
  follower_.reset();
  patchTracker_.reset();
  groups_.reset();
  radios_.reset();
  patches_.reset();
  channelList_.reset();
  messages_.reset();
  eventLog_.reset();
  pageLog_.reset();

  writeAt(layout::systemRow, 1, formatted("%-*s", clearedSystemRowWidth, emptySystemRow), quietColour());
  writeAt(layout::systemRow, layout::systemIdColumn, std::string(4, ' '), normalColour());
  writeAt(layout::systemRow, layout::systemTitleColumn, std::string(clearedTitleWidth, ' '), normalColour());
  writeAt(layout::systemRow, layout::bankCodesColumn, std::string(bankCount, ' '), normalColour());
}

void TrunkSys::drawFixedRows(const char* decoderLabel) const {
  std::string productTitle = formatted("%s %s", decoderLabel, productName);
  std::string dashes(titleColumnWidth, '-');
  std::uint8_t quiet = quietColour();
  writeAt(layout::titleRow, 1,
          formatted("   Output   Pr %*.*s", productTitleWidth, productTitleWidth, productTitle.c_str()), quiet);
  writeAt(layout::tableHeaderRow, 1,
          formatted("  Frequency ty %-*.*s   ID  T  ID   %-*.*s", titleColumnWidth, titleColumnWidth,
                    "Destination Title", titleColumnWidth, titleColumnWidth, "Caller Title"),
          quiet);
  writeAt(layout::tableUnderlineRow, 1,
          formatted("cdv-------- -- %*.*s ----- - ----- %-*.*s", titleColumnWidth, titleColumnWidth, dashes.c_str(),
                    titleColumnWidth, titleColumnWidth, dashes.c_str()),
          quiet);
  writeAt(layout::systemRow, 1, formatted("%-*s", systemRowWidth, emptySystemRow), quiet);
  writeAt(layout::systemRow, layout::systemIdColumn, systemIdText_, normalColour());
}

void TrunkSys::showImportCounts() const {
  writeResponseLine(
      formatted("Imported %d Groups, %d Radios, %d Patches, %d MsgText", static_cast<int>(groups_->count()),
                static_cast<int>(radios_->count()), static_cast<int>(patches_->count()), messages_->count),
      normalColour());
}

void TrunkSys::loadChannelTable() {
  channelList_.reset(new (std::nothrow) FreqList(channelFileName_, &channelCount, bankCodes, optionsApplied_));
  if (!channelList_) fatal("cannot alloc list objects");
  if (channelList_->plan == FreqList::noPlan)
    channelList_->plan = plan;
  else
    plan = channelList_->plan;
  buildTuneCommands();
  eventLog_->autosize(channelCount);
}

// A frequency the receiver cannot take (outside its IQ span) is told once, as
// the channel gets it, so the operator knows why its calls are not followed.
void TrunkSys::buildTuneCommand(frequencyAssignment& record) {
  if (!scanner) return;
  record.tuneCommand = scanner->buildTuneCommand(record.frequencyText());
  if (!record.tuneCommand.empty()) return;
  const std::string reason = scanner->untunedReason(record.frequencyText());
  if (reason.empty()) return;
  std::string text(record.frequencyText());
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  postNotice(formatted("LCN %u (%s) %s", unsigned{record.lcn}, text.c_str(), reason.c_str()));
}

// A channel line's text that is no frequency leaves the receiver nothing to
// send; the operator is told which channel, so the file can be put right.
void TrunkSys::buildTuneCommands() {
  for (frequencyAssignment& record : channelTable()) {
    if (record.secondNumber > 0 && record.secondNumber != noSecondNumber) secondNumbersPresent = 1;
    buildTuneCommand(record);
    if (tunableFrequency(record.frequencyText())) continue;
    std::string text(record.frequencyText());
    text.erase(text.find_last_not_of(' ') + 1);
    postNotice(formatted("Channel 0x%hx: frequency \"%s\" cannot be tuned", record.lcn, text.c_str()));
  }
}

// A titled file without PLAN= makes each bank it gives no code type 2, which
// the file then keeps in its MAP=; the operator who wrote it should know.
void TrunkSys::setUpBanksTellingOfAMissingPlan() {
  const std::string codesBefore(bankCodes, bankCount);
  setUpBanks(bankCodes, bankUsedFlags, plan, *groups_, *radios_);
  if (plan != FreqList::noPlan) return;
  for (int bank = 0; bank < bankCount; ++bank) {
    if (codesBefore[static_cast<std::size_t>(bank)] == '?' && bankCodes[bank] == '2') {
      postNotice("no PLAN= line in " + std::string(systemIdText_) +
                 "Sys.txt: banks without a MAP= code are read as type 2");
      return;
    }
  }
}

void TrunkSys::drawTitle() const {
  writeAt(layout::systemRow, layout::systemTitleColumn,
          formatted("%-*.*s", layout::systemTitleWidth, layout::systemTitleWidth, systemTitle_.c_str()),
          normalColour());
}

void TrunkSys::save() {
  if (saveUnderWay_) return;
  saveUnderWay_ = true;
  groups_->save(groupFileName_);
  radios_->save(radioFileName_);
  channelList_->write(channelFileName_, bankCodes, secondNumbersPresent != 0, true, nullptr, description());
  patches_->save(patchFileName_);
  saveUnderWay_ = false;
  writeAt(layout::responseRow, 1, formatted("%-59s", ("Saved " + savedCountsText()).c_str()), normalColour());
}

std::string TrunkSys::savedCountsText() const {
  return formatted("%d Groups, %d Radios, %d Patches", static_cast<int>(groups_->count()),
                   static_cast<int>(radios_->count()), static_cast<int>(patches_->count()));
}

void TrunkSys::disableSave() {
  if (!saveOnExit) return;
  saveOnExit = 0;
  writeAt(layout::systemRow, layout::unsavedMarkColumn, "u", normalColour());
}

std::string TrunkSys::description() const {
  std::string text = typeLabel;
  if (scatSuffix) text += scatSuffix;
  if (networked) text += " NetWkd";
  return text;
}

void TrunkSys::periodicUpdate() {
  if (toneStartTime != 0 && now() - toneStartTime > toneHoldSeconds) toneStartTime = 0;
  if (toneStartCount != 0 && messageCount() - toneStartCount > toneLength) {
    stopAlertTone();
    toneStartCount = 0;
  }
  // Following runs the channel housekeeping as it chooses the channel to tune.
  if (follower_) {
    follower_->periodicStep();
    return;
  }
  for (frequencyAssignment& record : channelTable()) record.housekeeping();
}

CallFollower::Links TrunkSys::followerLinks() {
  return CallFollower::Links{*this, *scanner, [this] { return followActiveOnly != 0; },
                             [this](std::uint16_t id) { return findPatch(id, 0); },
                             [this](std::uint16_t id) { return findGroup(id, 0); }};
}

void TrunkSys::resetSightings() { sightings.fill(0); }

void TrunkSys::refreshBetweenUpdates() {
  resetSightings();
  expirePatches();
  writeAt(layout::systemRow, layout::bankCodesColumn, bankCodes, normalColour());
}

const char* decoderLabelFor(int bitRate) { return bitRate == 4800 ? "E48" : "E"; }

std::span<frequencyAssignment> TrunkSys::channelTable() { return channelList_->channels(); }

std::uint8_t TrunkSys::scanThreshold() const { return settings().scanThreshold; }

bool TrunkSys::seekNew() const { return settings().seekNew; }

frequencyAssignment* TrunkSys::channelFor(std::uint16_t channelNumber) {
  for (frequencyAssignment& record : channelTable()) {
    if (record.lcn == channelNumber) return &record;
  }
  return learnChannel(channelNumber, 3);
}

frequencyAssignment* TrunkSys::learnChannel(std::uint16_t channelNumber, int sightingsNeeded) {
  if (channelNumber >= sightingCounters) return nullptr;
  std::uint16_t& seen = sightings[channelNumber];
  if (seen == 0) {
    seen = 1;
    return nullptr;
  }
  if (seen + 1 < sightingsNeeded) {
    ++seen;
    return nullptr;
  }
  if (channelCount >= FreqList::maxChannels) {
    writeAt(layout::responseRow, 1, formatted("%-58s", "Too Many Frequencies"), normalColour());
    return nullptr;
  }
  eventLog_->resize(eventLog_->rowCount() - 1, static_cast<std::uint16_t>(eventLog_->firstRow() + 1));
  seen = 0;
  frequencyAssignment& record = insertChannelKeepingTheReceiver(channelNumber);
  buildTuneCommand(record);
  return &record;
}

// Left in its old slot, the receiver's tuned command would name the channel
// moved there, and a call on that one would count as tuned already.
frequencyAssignment& TrunkSys::insertChannelKeepingTheReceiver(std::uint16_t channelNumber) {
  frequencyAssignment* learned = nullptr;
  auto insert = [&] { learned = &channelList_->insertChannel(channelNumber, plan); };
  if (follower_) {
    follower_->keepTunedAcross(insert);
  } else {
    insert();
  }
  return *learned;
}

void TrunkSys::noteControlChannel(std::uint16_t channelNumber) {
  bool known = false;
  for (frequencyAssignment& record : channelTable()) {
    if (record.lcn == channelNumber) {
      known = true;
      record.markControlChannel();
      if (plan == FreqList::noPlan)
        plan = channelList_->plan = planOfFrequency(record.label[frequencyAssignment::flagCount]);
    } else if (record.state == ChannelState::control) {
      record.release();
    }
  }
  if (!known) learnChannel(channelNumber, 2);
}

}  // namespace zembrix
