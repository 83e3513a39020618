// An ID to record table: 4096 blocks of 256 cells, a block allocated the
// first time its range is written, so lookup is two indexings and never
// allocates. Groups and patches have 16-bit IDs, radios of an
// extended-addressing site 20.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "platform/pc/fatal.h"

namespace zembrix {

template <class T>
class ptrMap {
 public:
  static constexpr int blockCount = 4096;
  static constexpr int blockSize = 256;
  static constexpr std::uint32_t maxId = blockCount * blockSize - 1;

  ptrMap() : blocks_(new (std::nothrow) Block[blockCount]()) {
    if (!blocks_) fatal("can't get base block for map");
  }
  virtual ~ptrMap() { clear(); }
  ptrMap(const ptrMap&) = delete;
  ptrMap& operator=(const ptrMap&) = delete;

  T* find(std::uint32_t id) const {
    if (id > maxId) return nullptr;
    const Block& block = blocks_[blockIndex(id)];
    return block ? block[cellIndex(id)] : nullptr;
  }

  void insert(T* record) {
    T*& cell = cellFor(record->id);
    if (cell != nullptr && cell != record) fatal("attempt to overwrite map entry!");
    cell = record;
    ++count_;
  }

  void remove(T* record) {
    T*& cell = cellFor(record->id);
    if (cell == nullptr) fatal("attempt to remove non-existent map entry");
    cell = nullptr;
    --count_;
  }

  void clear() {
    if (count_ == 0) return;
    for (int b = 0; b < blockCount; ++b) {
      if (!blocks_[b]) continue;
      for (int c = 0; c < blockSize; ++c) blocks_[b][c] = nullptr;
    }
    count_ = 0;
  }

  // Ascending ID order. The visitor may remove the record it is given and insert
  // records with lower IDs; those are not visited in this pass.
  template <class Visit>
  void forEach(Visit&& visit) const {
    if (count_ == 0) return;
    for (int b = 0; b < blockCount; ++b) {
      for (int c = 0; c < blockSize; ++c) {
        // Re-read the block each time: the visitor may have allocated it.
        if (!blocks_[b]) break;
        if (T* record = blocks_[b][c]) visit(record);
      }
    }
  }

  // Every ID may be stored at once, so the count needs more than 16 bits.
  std::uint32_t count() const { return count_; }
  bool blockAllocated(int block) const { return static_cast<bool>(blocks_[block]); }

 private:
  using Block = std::unique_ptr<T*[]>;

  static int blockIndex(std::uint32_t id) { return static_cast<int>(id / blockSize); }
  static int cellIndex(std::uint32_t id) { return static_cast<int>(id % blockSize); }

  T*& cellFor(std::uint32_t id) {
    if (id > maxId) fatal("attempt to overwrite map entry!");
    Block& block = blocks_[blockIndex(id)];
    if (!block) {
      block.reset(new (std::nothrow) T*[blockSize]());
      if (!block) fatal("can't allocate block of pointers for map");
    }
    return block[cellIndex(id)];
  }

  std::unique_ptr<Block[]> blocks_;
  std::uint32_t count_ = 0;
};

}  // namespace zembrix
