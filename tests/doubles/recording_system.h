// A followed system for dispatcher tests: every call it receives becomes a
// text line in a journal the test keeps, so the journal outlives systems the
// dispatcher destroys. Look-ups (patchesPresent, isPatch) go to their own
// list and are answered from the patches a test sets.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "decode/dispatched_system.h"

namespace zembrix::testing {

struct SystemJournal {
  std::vector<std::string> lines;
  std::vector<std::string> lookUps;

  // The lines that contain `text`.
  std::vector<std::string> linesWith(const std::string& text) const {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }
};

class RecordingSystem : public DispatchedSystem {
 public:
  // Lines are "<name>: <call>", or just "<call>" when the name is empty.
  RecordingSystem(SystemJournal& journal, std::string name) : journal_(journal), name_(std::move(name)) {
    record("created");
  }
  ~RecordingSystem() override {
    if (onDestroy) onDestroy();
    record(saveDisabled_ ? "destroyed, not saved" : "destroyed, saved");
  }

  void periodicUpdate() override { record("periodicUpdate()"); }
  void noteControlChannel(std::uint16_t channel) override { record(call("noteControlChannel", {channel})); }
  void groupCall(std::uint16_t channel, std::uint16_t group, RadioId caller, std::uint16_t flags) override {
    record(call("groupCall", {channel, group, caller}, flags));
  }
  void groupCallUpdate(std::uint16_t channel, std::uint16_t group, std::uint16_t flags) override {
    record(call("groupCallUpdate", {channel, group}, flags));
  }
  void individualCall(std::uint16_t channel, RadioId first, RadioId second, bool digital, bool fFlag,
                      bool lowerCase) override {
    record(call("individualCall", {channel, first, second, digital, fFlag, lowerCase}));
  }
  void individualCallUpdate(std::uint16_t channel, RadioId radio, bool digital, bool fFlag,
                            bool lowerCase) override {
    record(call("individualCallUpdate", {channel, radio, digital, fFlag, lowerCase}));
  }
  void noteAffiliation(RadioId radio, std::uint16_t group) override {
    record(call("noteAffiliation", {radio, group}));
  }
  void noteUnitEnable(RadioId radio, std::uint8_t code) override { record(call("noteUnitEnable", {radio, code})); }
  void notePatch(std::uint16_t patchId, std::uint16_t group, char bankCode) override {
    record(call("notePatch", {patchId, group}) + " '" + bankCode + "'");
  }
  bool isPatch(std::uint16_t group) override {
    journal_.lookUps.push_back(call("isPatch", {group}));
    return patches.count(group) != 0;
  }
  bool patchesPresent() const override {
    journal_.lookUps.push_back("patchesPresent()");
    return !patches.empty();
  }
  void disableSave() override {
    saveDisabled_ = true;
    record("disableSave()");
  }
  void markConfirmedSite() override { record("markConfirmedSite()"); }
  void markSingleChannelSite() override { record("markSingleChannelSite()"); }
  void markNetworked() override { record("markNetworked()"); }

  std::set<std::uint16_t> patches;
  std::function<void()> onDestroy;

 private:
  // "name(a, b, c)", with the call flags in hex after the numbers when given.
  static std::string call(const char* name, std::initializer_list<unsigned> arguments, int flags = -1) {
    std::ostringstream text;
    text << name << '(';
    const char* separator = "";
    for (unsigned argument : arguments) {
      text << separator << argument;
      separator = ", ";
    }
    if (flags >= 0) text << separator << "0x" << std::hex << flags;
    text << ')';
    return text.str();
  }

  void record(const std::string& line) { journal_.lines.push_back(name_.empty() ? line : name_ + ": " + line); }

  SystemJournal& journal_;
  std::string name_;
  bool saveDisabled_ = false;
};

}  // namespace zembrix::testing
