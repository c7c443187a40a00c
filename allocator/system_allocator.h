// The allocator behind the system zones and its own answer to whether a pointer is one of its
// blocks. The ordinary build uses mimalloc, which returns freed memory to the system on its own
// schedule and serves any size from any freed page. Sanitizer builds use the sanitizer's allocator
// instead, which the process's malloc is there too, so that its checks cover the zones' blocks:
// mimalloc's memory is invisible to them, and mimalloc tells its blocks by a map of the addresses
// it asks the system for, which a sanitizer's layout of memory can move out of the map's reach.
//
// Every function is safe from the first allocation of the process on and from any thread; a block
// may be freed or reallocated on a thread other than the one that allocated it.
#ifndef ALLOCATOR_SYSTEM_ALLOCATOR_H_
#define ALLOCATOR_SYSTEM_ALLOCATOR_H_

#include <cstddef>

#if ONDREL_ZONES_ON_SANITIZER_ALLOCATOR
#include <malloc.h>
#include <sanitizer/allocator_interface.h>

#include <cstdlib>
#else
#include <mimalloc.h>

#include "huge_blocks.h"
#endif

namespace allocator {

#if ONDREL_ZONES_ON_SANITIZER_ALLOCATOR

// The sanitizer's allocator frees a block reallocated to 0 bytes and tells a live block of 0 bytes
// from a pointer it does not own by its size alone: a request of 0 bytes gets a block of 1.
inline size_t AtLeastOne(size_t size) { return size == 0 ? 1 : size; }

inline void* Allocate(size_t size) { return std::malloc(AtLeastOne(size)); }
inline void* AllocateZeroed(size_t count, size_t size) {
  return count == 0 || size == 0 ? std::calloc(1, 1) : std::calloc(count, size);
}
inline void* AllocateAligned(size_t alignment, size_t size) {
  return memalign(alignment, AtLeastOne(size));
}
inline void* AllocatePages(size_t size) { return valloc(AtLeastOne(size)); }
inline void* Reallocate(void* block, size_t size) { return std::realloc(block, AtLeastOne(size)); }
inline void Free(void* block) { std::free(block); }
// The size of the live block that starts at `block`; 0 for any other pointer, whose memory is not
// read.
inline size_t SizeOf(const void* block) {
  return __sanitizer_get_ownership(block) ? __sanitizer_get_allocated_size(block) : 0;
}
// The size a request of `size` bytes is given.
inline size_t GoodSize(size_t size) { return AtLeastOne(size); }
// The bytes held for live blocks now, and the most the allocator has held from the system.
inline void MemoryHeld(size_t* now, size_t* peak) {
  *now = __sanitizer_get_current_allocated_bytes();
  *peak = __sanitizer_get_heap_size();
}

#else

// Each allocation large enough to lie outside mimalloc's map is recorded (huge_blocks.h); a size
// below that costs one comparison.
inline void* Recorded(void* block, size_t size) {
  if (size >= huge_blocks::kSmallestUnmapped) [[unlikely]] {
    huge_blocks::RecordIfUnmapped(block, size);
  }
  return block;
}

inline void* Allocate(size_t size) { return Recorded(mi_malloc(size), size); }
inline void* AllocateZeroed(size_t count, size_t size) {
  // The zones check the product for overflow first.
  return Recorded(mi_calloc(count, size), count * size);
}
inline void* AllocateAligned(size_t alignment, size_t size) {
  return Recorded(mi_malloc_aligned(size, alignment), size);
}
inline void* AllocatePages(size_t size) { return Recorded(mi_valloc(size), size); }
inline void Free(void* block) {
  if (huge_blocks::recorded.load(std::memory_order_relaxed) != 0) [[unlikely]] {
    huge_blocks::Forget(block);
  }
  mi_free(block);
}
inline void* Reallocate(void* block, size_t size) {
  const bool was_recorded =
      huge_blocks::recorded.load(std::memory_order_relaxed) != 0 && huge_blocks::Forget(block);
  void* moved = mi_realloc(block, size);
  if (moved == nullptr) {
    if (was_recorded) huge_blocks::RecordIfUnmapped(block, huge_blocks::kSmallestUnmapped);
    return nullptr;
  }
  return Recorded(moved, size);
}
// The usable size of a block of mimalloc's; 0 for a pointer outside mimalloc's memory (a stack or
// static address, a block of another allocator, an unmapped address), whose memory is not read.
// Inside mimalloc's memory only the start of a live block is a question with an answer.
inline size_t SizeOf(const void* block) {
  if (mi_is_in_heap_region(block)) return mi_usable_size(block);
  if (huge_blocks::recorded.load(std::memory_order_relaxed) != 0 && huge_blocks::Contains(block))
      [[unlikely]] {
    return mi_usable_size(block);
  }
  return 0;
}
// The size a request of `size` bytes is given.
inline size_t GoodSize(size_t size) { return mi_good_size(size); }
// The memory mimalloc holds from the system now, and its peak.
inline void MemoryHeld(size_t* now, size_t* peak) {
  mi_process_info(nullptr, nullptr, nullptr, nullptr, nullptr, now, peak, nullptr);
}

#endif

}  // namespace allocator

#endif  // ALLOCATOR_SYSTEM_ALLOCATOR_H_
