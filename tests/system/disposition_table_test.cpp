#include "system/disposition_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zembrix {
namespace {

TEST(DispositionTableTest, DefaultsAndTheirSummary) {
  DispositionTable table;
  table.setDisposition('a', 'b');
  table.setDisposition('q', 'z');
  table.resetDefaults();
  EXPECT_EQ(table.summary(), "Aff=ign Diag=ign Ptch=ign Call=ign Emrg=ign Life=  3 Neigh=ign Fmt=Hex Scrl=rev");
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    char expected = letter == 'l' ? 'x' : letter == 'f' ? 'v' : letter == 's' ? 'r' : 'i';
    EXPECT_EQ(table.disposition(letter), expected) << letter;
  }
}

TEST(DispositionTableTest, CycleOrders) {
  struct Case {
    char letter;
    char start;
    std::string sequence;  // values after each cycle
  };
  const Case cases[] = {
      {'a', 'i', "sdbi"}, {'f', 'v', "uwv"}, {'l', 'x', "yzx"}, {'s', 'r', "nr"}, {'p', 'q', "is"},
  };
  for (const Case& c : cases) {
    DispositionTable table;
    table.setDisposition(c.letter, c.start);
    std::string seen;
    for (std::size_t i = 0; i < c.sequence.size(); ++i) {
      table.cycle(c.letter);
      seen += table.disposition(c.letter);
    }
    EXPECT_EQ(seen, c.sequence) << "letter " << c.letter << " from " << c.start;
  }
}

TEST(DispositionTableTest, SummaryNamesEveryValueAndFlagsUnknownOnes) {
  DispositionTable table;
  table.setDisposition('a', 's');
  table.setDisposition('d', 'd');
  table.setDisposition('p', 'b');
  table.setDisposition('l', 'z');
  table.setDisposition('f', 'u');
  table.setDisposition('s', 'n');
  table.setDisposition('e', 'p');
  // Stored unchanged, shown only after a rebuild.
  EXPECT_EQ(table.summary(), "Aff=ign Diag=ign Ptch=ign Call=ign Emrg=ign Life=  3 Neigh=ign Fmt=Hex Scrl=rev");
  table.rebuildSummary();
  EXPECT_EQ(table.summary(), "Aff=scr Diag=dsk Ptch=bth Call=ign Emrg=??? Life=inf Neigh=ign Fmt=Dec Scrl=nrm");
  EXPECT_EQ(table.disposition('e'), 'p');
  table.cycle('e');
  EXPECT_EQ(table.summary(), "Aff=scr Diag=dsk Ptch=bth Call=ign Emrg=ign Life=inf Neigh=ign Fmt=Dec Scrl=nrm");
  table.cycle('l');
  EXPECT_EQ(table.summary(), "Aff=scr Diag=dsk Ptch=bth Call=ign Emrg=ign Life=  3 Neigh=ign Fmt=Dec Scrl=nrm");
}

TEST(DispositionTableTest, CharactersOutsideTheLettersAreNotStored) {
  DispositionTable table;
  for (char outside : {'A', '`', '{', '\0', static_cast<char>(0xE1)}) {
    table.setDisposition(outside, 'b');
    table.cycle(outside);
    EXPECT_EQ(table.disposition(outside), 'i');
  }
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    EXPECT_NE(table.disposition(letter), 'b') << letter;
  }
}

TEST(DispositionTableTest, OneProgramWideTable) {
  DispositionTable& table = dispositionTable();
  table.cycle('f');
  EXPECT_EQ(dispositionTable().disposition('f'), 'u');
  table.resetDefaults();
  EXPECT_EQ(&table, &dispositionTable());
  EXPECT_EQ(dispositionTable().disposition('f'), 'v');
}

}  // namespace
}  // namespace zembrix
