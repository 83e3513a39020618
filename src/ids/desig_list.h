// The radio, group and patch lists of a system: maps that own their records,
// read their file when built and rewrite it on save.
#pragma once

#include <cstdint>
#include <string>

#include "ids/designation.h"
#include "ids/id_file.h"
#include "ids/patched_groups.h"
#include "ids/ptr_map.h"

namespace zembrix {

// Deletes every record of its map. Held as the lists' first member so that the
// records also go when a list's construction ends early.
template <class Record>
class RecordOwner {
 public:
  explicit RecordOwner(ptrMap<Record>& map) : map_(map) {}
  ~RecordOwner() {
    map_.forEach([](Record* record) { delete record; });
  }
  RecordOwner(const RecordOwner&) = delete;
  RecordOwner& operator=(const RecordOwner&) = delete;

 private:
  ptrMap<Record>& map_;
};

class DesigList : public ptrMap<designation> {
 public:
  // Radios from the file; a file that cannot be opened gives an empty list.
  // extendedIds: the radios of an extended-addressing site, with 20-bit IDs
  // and five hexadecimal digits in the file.
  explicit DesigList(const std::string& fileName, bool extendedIds = false)
      : DesigList(fileName, "Radio", 'I', extendedIds ? 20 : 16) {}

  virtual void save(const std::string& fileName);
  // The record of the ID, made with its defaults when new unless onlyFind is set.
  virtual designation* findOrCreate(std::uint32_t id, int onlyFind);

  // Folds the radios of a type-1 bank onto their IDs without subfleet bits. Does
  // nothing for a hybrid (lower-case) letter or when type-2 radios lurk in the bank.
  void mergeRadios(int bank, char letter);

  const std::string& fileName() const { return fileName_; }

 protected:
  DesigList(const std::string& fileName, const char* readerName, char recordKind, int idBits = 16);

  void removeAndDelete(designation* record);

 private:
  RecordOwner<designation> owner_{*this};
  std::string fileName_;
  int idDigits_;
};

class GroupDesigList : public DesigList {
 public:
  explicit GroupDesigList(const std::string& fileName) : DesigList(fileName, "Group", 'G') {}

  void save(const std::string& fileName) override;
  // Whatever it returns is marked a group.
  designation* findOrCreate(std::uint32_t id, int onlyFind) override;

  // Type-1 bank: groups with member bits of the letter's fleet map are dropped,
  // the others take the letter as their bank code.
  void applyBankCode(int bank, char letter);
  // Type-2 bank: only multiples of 16 are groups.
  void applyType2(int bank);
  bool bankInUse(int bank) const;

  const char* defaultBankCodes = "????????";

 private:
  void keepOrDrop(int bank, std::uint16_t droppedBits, char code);
};

class PatchDesigList : public ptrMap<patchedGroups> {
 public:
  explicit PatchDesigList(const std::string& fileName);

  void save(const std::string& fileName);
  patchedGroups* findOrCreate(std::uint16_t id, int onlyFind);

  const std::string& fileName() const { return fileName_; }

 private:
  RecordOwner<patchedGroups> owner_{*this};
  std::string fileName_;
};

// The bank set-up a system runs after reading its lists: each bank's code is
// applied to the lists, banks without a code become type 2 unless the band plan
// is '8' or 'S', and each bank is flagged 'y' or 'n' by whether it holds a group.
void setUpBanks(char (&bankCodes)[9], char (&bankUsedFlags)[9], char plan, GroupDesigList& groups,
                DesigList& radios);

}  // namespace zembrix
