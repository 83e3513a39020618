/*
 * Checks ptrMap, a table from 16-bit IDs to record pointers whose cells are grouped in blocks, by
 * filling it and comparing lookups, the count and the order of a full walk. The records live in
 * the tests and the map is handed their addresses, so find must give back the very pointer
 * inserted. The fatal paths run inside outputOfFatal, and the text it returns is compared with
 * fatalScreenText.
 */
#include "ids/ptr_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "doubles/ids_test_files.h"

namespace zembrix {
namespace {

using testing::fatalScreenText;
using testing::outputOfFatal;

struct Item {
  std::uint16_t id;
};

std::vector<std::uint16_t> idsInWalk(const ptrMap<Item>& map) {
  std::vector<std::uint16_t> ids;
  map.forEach([&](Item* item) { ids.push_back(item->id); });
  return ids;
}

TEST(PtrMapTest, LowestAndHighestIdsAreOrdinaryCells) {
  ptrMap<Item> map;
  Item low{0}, high{65535};
  map.insert(&high);
  map.insert(&low);
  EXPECT_EQ(map.find(0), &low);
  EXPECT_EQ(map.find(65535), &high);
  // 255 shares block 0 with ID 0, and 65280 (0xFF00) shares block 255 with 65535, so both lookups
  // reach an allocated block and must find an empty cell there.
  EXPECT_EQ(map.find(255), nullptr);
  EXPECT_EQ(map.find(65280), nullptr);
  EXPECT_TRUE(map.blockAllocated(0));
  EXPECT_TRUE(map.blockAllocated(255));
  EXPECT_EQ(map.count(), 2u);
  EXPECT_EQ(idsInWalk(map), (std::vector<std::uint16_t>{0, 65535}));
}

TEST(PtrMapTest, FindNeverAllocates) {
  ptrMap<Item> map;
  // Steps of 97 are shorter than a block of 256 IDs, so each block is probed at least once.
  for (int id = 0; id <= 65535; id += 97) EXPECT_EQ(map.find(static_cast<std::uint16_t>(id)), nullptr);
  for (int block = 0; block < ptrMap<Item>::blockCount; ++block) EXPECT_FALSE(map.blockAllocated(block)) << block;
}

TEST(PtrMapTest, WalkIsInAscendingIdOrderAcrossBlocks) {
  ptrMap<Item> map;
  std::vector<Item> items{{0x1234}, {0x0001}, {0xFF00}, {0x12FF}, {0x0100}, {0x00FF}};
  for (Item& item : items) map.insert(&item);
  EXPECT_EQ(idsInWalk(map), (std::vector<std::uint16_t>{0x0001, 0x00FF, 0x0100, 0x1234, 0x12FF, 0xFF00}));
}

TEST(PtrMapTest, RemovalAndClearLeaveTheBlocksButEmptyTheCells) {
  ptrMap<Item> map;
  Item a{0x0102}, b{0x0103};
  map.insert(&a);
  map.insert(&b);
  map.remove(&a);
  EXPECT_EQ(map.find(0x0102), nullptr);
  EXPECT_EQ(map.count(), 1u);
  map.clear();
  EXPECT_EQ(map.count(), 0u);
  EXPECT_EQ(map.find(0x0103), nullptr);
  EXPECT_TRUE(map.blockAllocated(1));
  EXPECT_TRUE(idsInWalk(map).empty());
  // The same record may be stored again once its cell is free.
  map.insert(&a);
  EXPECT_EQ(map.find(0x0102), &a);
}

TEST(PtrMapTest, VisitorMayRemoveTheVisitedRecordAndInsertLowerIds) {
  ptrMap<Item> map;
  std::vector<std::unique_ptr<Item>> made;
  Item a{0x0010}, b{0x0135}, c{0x0136}, d{0x2000};
  for (Item* item : {&a, &b, &c, &d}) map.insert(item);
  std::vector<std::uint16_t> visited;
  map.forEach([&](Item* item) {
    visited.push_back(item->id);
    if (item->id == 0x0135 || item->id == 0x2000) {
      map.remove(item);
      // Lower IDs, one in a block never used before the walk.
      made.push_back(std::make_unique<Item>(Item{static_cast<std::uint16_t>(item->id & 0x00FF)}));
      map.insert(made.back().get());
    }
  });
  // 0x0135 & 0x00FF gives 0x0035 and 0x2000 & 0x00FF gives 0x0000. Both lie behind the walk by
  // then, so they are missing here and turn up in the second walk.
  EXPECT_EQ(visited, (std::vector<std::uint16_t>{0x0010, 0x0135, 0x0136, 0x2000}));
  EXPECT_EQ(idsInWalk(map), (std::vector<std::uint16_t>{0x0000, 0x0010, 0x0035, 0x0136}));
  EXPECT_EQ(map.count(), 4u);
}

TEST(PtrMapTest, EmptyMapVisitsNothingThoughBlocksExist) {
  ptrMap<Item> map;
  Item a{7};
  map.insert(&a);
  map.remove(&a);
  int visits = 0;
  map.forEach([&](Item*) { ++visits; });
  EXPECT_EQ(visits, 0);
}

// Every ID of the space at once: a 16-bit count would read as an empty map.
TEST(PtrMapTest, HoldsTheWholeIdSpace) {
  ptrMap<Item> map;
  // Sized once: the map is given addresses into this vector, which growing it would invalidate.
  std::vector<Item> items(65536);
  for (int id = 0; id < 65536; ++id) {
    items[id].id = static_cast<std::uint16_t>(id);
    map.insert(&items[id]);
  }
  EXPECT_EQ(map.count(), 65536u);
  std::uint32_t visits = 0;
  std::uint32_t expectedId = 0;
  bool ordered = true;
  // After one mismatch ordered stays false and the && stops expectedId; visits counts on
  // regardless.
  map.forEach([&](Item* item) { ordered = ordered && item->id == expectedId++; ++visits; });
  EXPECT_EQ(visits, 65536u);
  EXPECT_TRUE(ordered);
}

TEST(PtrMapTest, OverwritingACellIsFatal) {
  ptrMap<Item> map;
  Item first{0x4242}, second{0x4242};
  map.insert(&first);
  EXPECT_EQ(outputOfFatal([&] { map.insert(&second); }), fatalScreenText("attempt to overwrite map entry!"));
  EXPECT_EQ(map.find(0x4242), &first);
}

TEST(PtrMapTest, RemovingFromAnEmptyCellIsFatal) {
  struct Case {
    const char* what;
    bool blockInUse;
  };
  // Block 5 either was never allocated or exists because 0x0501 shares it with 0x0502; a missing
  // block and a missing cell must end in the same message.
  for (Case c : {Case{"block never used", false}, Case{"block in use", true}}) {
    ptrMap<Item> map;
    Item neighbour{0x0501}, missing{0x0502};
    if (c.blockInUse) map.insert(&neighbour);
    EXPECT_EQ(outputOfFatal([&] { map.remove(&missing); }),
              fatalScreenText("attempt to remove non-existent map entry"))
        << c.what;
  }
}

}  // namespace
}  // namespace zembrix
