/*
 * Keeps up to 1024 block addresses in a fixed table under one mutex. RecordIfUnmapped fills the
 * first free slot and Forget clears the first matching one, each moving `recorded` by one, so it
 * counts filled slots and callers may skip the lock while it reads 0.
 */
#include "huge_blocks.h"

#include <mimalloc.h>

#include <mutex>

namespace allocator::huge_blocks {
namespace {

constexpr size_t kCapacity = 1024;

struct Record {
  std::mutex lock;
  const void* blocks[kCapacity] = {};  // Guarded by lock; null: a free slot.
};

constinit Record record;

}  // namespace

constinit std::atomic<size_t> recorded{0};

void RecordIfUnmapped(void* block, size_t size) {
  // Blocks inside mimalloc's map are left out; when every slot is full the block is not recorded.
  if (block == nullptr || size < kSmallestUnmapped || mi_is_in_heap_region(block)) return;
  std::lock_guard hold(record.lock);
  for (const void*& slot : record.blocks) {
    if (slot != nullptr) continue;
    slot = block;
    recorded.fetch_add(1, std::memory_order_relaxed);
    return;
  }
}

bool Forget(const void* block) {
  std::lock_guard hold(record.lock);
  for (const void*& slot : record.blocks) {
    if (slot != block) continue;
    slot = nullptr;
    recorded.fetch_sub(1, std::memory_order_relaxed);
    return true;
  }
  return false;
}

bool Contains(const void* block) {
  std::lock_guard hold(record.lock);
  for (const void* slot : record.blocks) {
    if (slot == block) return true;
  }
  return false;
}

}  // namespace allocator::huge_blocks
