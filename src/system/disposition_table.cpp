#include "system/disposition_table.h"

#include "ids/id_text.h"

#include <string_view>

namespace zembrix {

namespace {

bool isLetter(char letter) { return letter >= 'a' && letter <= 'z'; }

std::string_view valueName(char value) {
  switch (value) {
    case 'b': return "bth";
    case 'd': return "dsk";
    case 'i': return "ign";
    case 'n': return "nrm";
    case 'r': return "rev";
    case 's': return "scr";
    case 'u': return "Dec";
    case 'v': return "Hex";
    case 'w': return "AFS";
    case 'x': return "  3";
    case 'y': return " 10";
    case 'z': return "inf";
    default: return "???";
  }
}

char nextValue(char value) {
  switch (value) {
    case 'd': return 'b';
    case 'i': return 's';
    case 'n': return 'r';
    case 'r': return 'n';
    case 's': return 'd';
    case 'u': return 'w';
    case 'v': return 'u';
    case 'w': return 'v';
    case 'x': return 'y';
    case 'y': return 'z';
    case 'z': return 'x';
    default: return 'i';
  }
}

struct SummaryField {
  std::string_view label;
  char letter;
};

constexpr SummaryField summaryFields[] = {
    {"Aff=", 'a'},    {" Diag=", 'd'},  {" Ptch=", 'p'}, {" Call=", 'c'}, {" Emrg=", 'e'},
    {" Life=", 'l'}, {" Neigh=", 'n'}, {" Fmt=", 'f'},  {" Scrl=", 's'},
};

}  // namespace

char DispositionTable::defaultDisposition(char letter) {
  switch (letter) {
    case 'l': return 'x';
    case 'f': return 'v';
    case 's': return 'r';
    default: return 'i';
  }
}

void DispositionTable::resetDefaults() {
  for (char letter = 'a'; letter <= 'z'; ++letter) values_[letter - 'a'] = defaultDisposition(letter);
  rebuildSummary();
}

char DispositionTable::disposition(char letter) const {
  return isLetter(letter) ? values_[letter - 'a'] : 'i';
}

void DispositionTable::setDisposition(char letter, char value) {
  if (isLetter(letter)) values_[letter - 'a'] = value;
}

void DispositionTable::cycle(char letter) {
  if (!isLetter(letter)) return;
  values_[letter - 'a'] = nextValue(values_[letter - 'a']);
  rebuildSummary();
}

void DispositionTable::rebuildSummary() {
  summary_.clear();
  for (const SummaryField& field : summaryFields) {
    summary_ += field.label;
    summary_ += valueName(disposition(field.letter));
  }
}

namespace {
IdFormat formatOfTheOptions() {
  switch (dispositionTable().disposition('f')) {
    case 'v': return IdFormat::hex;
    case 'w': return IdFormat::afs;
    default: return IdFormat::dec;
  }
}
}  // namespace

DispositionTable& dispositionTable() {
  static DispositionTable table;
  static const bool formatSourceSet = (setIdFormatSource(&formatOfTheOptions), true);
  (void)formatSourceSet;
  return table;
}

}  // namespace zembrix
