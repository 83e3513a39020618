#include "ids/desig_list.h"

#include <cctype>
#include <cstdio>
#include <sstream>
#include <new>

#include "ids/fleet_map.h"
#include "platform/common/files.h"
#include "platform/common/settings.h"
#include "platform/pc/fatal.h"

namespace zembrix {

namespace {

std::string duplicateMessage(const char* readerName, std::uint32_t id) {
  char message[48];
  std::snprintf(message, sizeof message, "%s #%04x is duplicated!", readerName, id);
  return message;
}

// Reads every record of the file into the map, each shaped by `prepare`.
template <class Record, class Prepare>
void readIdFile(ptrMap<Record>& map, const std::string& fileName, const char* readerName, BadLineStyle style,
                Prepare prepare, int idBits = 16) {
  // A file there but unreadable would be saved back empty and lost.
  FileContents file = readWholeFile(fileName);
  if (!file.error.empty()) fatal("cannot read " + std::string(readerName) + " file\r\n" + fileName + ": " + file.error);
  if (!file.found) return;
  std::istringstream in(file.text);
  IdFileReader reader(in, readerName, style, idBits);
  while (Record* record = reader.nextRecord<Record>()) {
    prepare(*record);
    if (map.find(record->id) != nullptr) {
      std::uint32_t id = record->id;
      delete record;
      fatal(duplicateMessage(readerName, id));
    }
    map.insert(record);
  }
}

template <class Record>
Record* newRecord(std::uint32_t id) {
  Record* record = new (std::nothrow) Record(id);
  if (record == nullptr) fatal("error allocating blank designation!");
  return record;
}

// A designation made with its defaults and then given its ID.
template <>
designation* newRecord<designation>(std::uint32_t id) {
  designation* record = new (std::nothrow) designation();
  if (record == nullptr) fatal("error allocating blank designation!");
  record->id = id;
  return record;
}

}  // namespace

DesigList::DesigList(const std::string& fileName, const char* readerName, char recordKind, int idBits)
    : fileName_(fileName), idDigits_(idBits > 16 ? 5 : 4) {
  readIdFile<designation>(
      *this, fileName, readerName, BadLineStyle::radioOrGroup,
      [recordKind](designation& record) { record.kind = recordKind; }, idBits);
}

void DesigList::save(const std::string& fileName) {
  if (count() == 0) return;
  writeIdFile(*this, fileName, "open of " + fileName + " for write failed", idDigits_);
}

designation* DesigList::findOrCreate(std::uint32_t id, int onlyFind) {
  if (designation* found = find(id)) return found;
  if (onlyFind != 0) return nullptr;
  designation* record = newRecord<designation>(id);
  insert(record);
  return record;
}

void DesigList::removeAndDelete(designation* record) {
  remove(record);
  delete record;
}

void DesigList::mergeRadios(int bank, char letter) {
  if (letter < 'A' || letter > 'N' || settings().type2Lurk) return;
  const std::uint16_t subfleetMask = fleetMapOf(letter)->subfleetMask();
  forEach([&](designation* radio) {
    if (radio->id > 0xFFFF || bankOf(static_cast<std::uint16_t>(radio->id)) != bank || (radio->id & subfleetMask) == 0)
      return;
    if (!isPlaceholderTitle(radio->titleText())) {
      // Clearing bits never raises the ID, so the walk never meets the folded record.
      auto foldedId = static_cast<std::uint16_t>(radio->id & ~subfleetMask);
      designation* folded = findOrCreate(foldedId, 0);
      *folded = *radio;
      folded->id = foldedId;
    }
    removeAndDelete(radio);
  });
}

void GroupDesigList::save(const std::string& fileName) {
  if (count() == 0) return;
  writeIdFile(*this, fileName, "open of group file for write failed!");
}

designation* GroupDesigList::findOrCreate(std::uint32_t id, int onlyFind) {
  designation* record = DesigList::findOrCreate(id, onlyFind);
  if (record != nullptr) record->kind = 'G';
  return record;
}

void GroupDesigList::keepOrDrop(int bank, std::uint16_t droppedBits, char code) {
  forEach([&](designation* group) {
    if (bankOf(static_cast<std::uint16_t>(group->id)) != bank) return;
    if ((group->id & droppedBits) == 0) {
      group->bankCode = code;
    } else {
      removeAndDelete(group);
    }
  });
}

void GroupDesigList::applyBankCode(int bank, char letter) {
  const FleetMap* map = fleetMapOf(letter);
  if (map == nullptr) return;
  keepOrDrop(bank, map->memberMask(), letter);
}

void GroupDesigList::applyType2(int bank) { keepOrDrop(bank, 0x000F, '2'); }

bool GroupDesigList::bankInUse(int bank) const {
  bool inUse = false;
  forEach([&](designation* group) { inUse = inUse || bankOf(static_cast<std::uint16_t>(group->id)) == bank; });
  return inUse;
}

PatchDesigList::PatchDesigList(const std::string& fileName) : fileName_(fileName) {
  readIdFile<patchedGroups>(*this, fileName, "Patch", BadLineStyle::patch, [](patchedGroups&) {});
}

void PatchDesigList::save(const std::string& fileName) {
  if (count() == 0) return;
  writeIdFile(*this, fileName, "open of " + fileName + " for write failed");
}

patchedGroups* PatchDesigList::findOrCreate(std::uint16_t id, int onlyFind) {
  if (patchedGroups* found = find(id)) return found;
  if (onlyFind != 0) return nullptr;
  patchedGroups* record = newRecord<patchedGroups>(id);
  insert(record);
  return record;
}

void setUpBanks(char (&bankCodes)[9], char (&bankUsedFlags)[9], char plan, GroupDesigList& groups,
                DesigList& radios) {
  for (int bank = 0; bank < 8; ++bank) {
    char& code = bankCodes[bank];
    if (code == '?') {
      code = groups.defaultBankCodes[bank];
    } else if (code == '2') {
      groups.applyType2(bank);
    } else if (code >= 'A' && code <= 'M') {
      groups.applyBankCode(bank, code);
      radios.mergeRadios(bank, code);
    } else if (code >= 'a' && code <= 'm') {
      groups.applyBankCode(bank, static_cast<char>(std::toupper(static_cast<unsigned char>(code))));
      radios.mergeRadios(bank, code);
    }
    if (code == '?' && plan != '8' && plan != 'S') {
      code = '2';
      groups.applyType2(bank);
    }
    bankUsedFlags[bank] = groups.bankInUse(bank) ? 'y' : 'n';
  }
  bankUsedFlags[8] = '\0';
}

}  // namespace zembrix
